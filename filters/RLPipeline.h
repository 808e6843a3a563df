// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pipelined export run: the report engine hands each page to the run as it
// makes it (TRLPageSink), and the writer writes it on its own thread while the
// engine lays out the next ones. Writers that prepare pages apart
// (TRLCustomFilter::PreparesPages) have them prepared on several worker threads
// and written in page order. A bounded number of pages is in flight, so memory
// stays flat however long the report.
//
// Threads: the engine's thread (the one that made the store) calls everything
// below; the run's own threads are the writer and its preparing workers.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "filters/RLFilters.h"
#include "pages/RLBytes.h"

namespace folha {

// Makes one page on a thread of the sink's; Slot tells which of its threads.
using TRLPageMaker = std::function<std::unique_ptr<TRLGraphicSurface>(int Slot)>;

// What the report engine hands its pages to instead of the store.
class TRLPageSink {
public:
  virtual ~TRLPageSink() = default;
  // Before the first page: Store's settings and macros are final (held) and the
  // report will make PageCount pages. False: make none (the run cannot go on).
  virtual bool BeginPages(TRLGraphicStorage& Store, int PageCount) = 0;
  // Page PageNo (1-based) of the report, its FStorage set to the store. False:
  // stop laying out (the run was cancelled or failed).
  virtual bool TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) = 0;
  // How many pages the sink can have made at once on threads of its own
  // (TakeLayout), after BeginPages; 0: it takes made pages only.
  virtual int LayoutSlots() const { return 0; }
  // Page PageNo, to be made by Make: on one of the sink's threads, Slot below
  // LayoutSlots() and never used by two threads at once. Pages are handed in
  // page order; each goes on as TakePage's would. False: stop laying out.
  virtual bool TakeLayout(TRLPageMaker Make, int PageNo) { return TakePage(Make(0), PageNo); }
  // Whether the sink stopped taking pages (it failed or was cancelled).
  virtual bool Stopped() { return false; }
  // No more pages come: what the sink holds can all be made and written now.
  virtual void EndPages() {}
};

// The number of preparing workers a run of Pages pages gets by default (Pages 0:
// not known yet): the cores the process may run on less the engine's and the
// writer's, at most 8 (past that the engine, not the writer, bounds the run),
// and at least 4: they wait most of the time, and on two cores four of them
// still beat one; but no more than one for every few pages of the run.
int DefaultPipelineWorkers(int Pages = 0);

class TRLPipelineRun final : public TRLPageSink {
public:
  // Pages FirstPage..LastPage (-1: the last) of the report go to Filter;
  // Workers (at least 1; below 0 DefaultPipelineWorkers for the run's pages)
  // prepare them when the filter PreparesPages().
  TRLPipelineRun(TRLCustomFilter& Filter, int FirstPage, int LastPage, int Workers);
  // An unfinished run ends as a failed one (AbortDocument), its threads joined.
  ~TRLPipelineRun() override;
  TRLPipelineRun(const TRLPipelineRun&) = delete;
  TRLPipelineRun& operator=(const TRLPipelineRun&) = delete;

  // Checks the range (a range that holds no page fails the run before anything
  // is opened), then starts the writer, which opens the document.
  bool BeginPages(TRLGraphicStorage& Store, int PageCount) override;
  // Drops pages outside the range; blocks while the run has its fill of pages.
  bool TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) override;
  // A worker's slot each (the writer's alone when the filter does not prepare
  // pages), and none for a run of part of the report: pages outside the range
  // are laid out by the engine and dropped.
  int LayoutSlots() const override;
  bool TakeLayout(TRLPageMaker Make, int PageNo) override;
  void EndPages() override;

  // Whether the engine began handing pages here (BeginPages was called).
  bool Begun() const { return FBegun; }
  // Whether the run stopped taking pages (it failed or was cancelled).
  bool Stopped() override;
  // The run fails with Error unless it failed already: the first error is the
  // one reported. The writer and the workers stop at their next page.
  void Fail(std::exception_ptr Error);
  // After the engine is done: waits for the writer (calling Tick on this thread
  // about ten times a second with pages written and the run's total), then
  // closes the document, or aborts it and throws the run's first error. A
  // cancelled run (the filter's Canceled) closes with the pages written so far.
  void Finish(const std::function<void(int Done, int Total)>& Tick = {});

private:
  struct TJob {
    int Seq;  // 0 for the run's first page
    std::unique_ptr<TRLGraphicSurface> Page;
    TRLPageMaker Make;  // makes Page where it is not made yet
  };
  bool Queue(TJob Job);
  void WriterLoop();
  void WorkerLoop(int Slot);
  void Stop();  // joins the threads and frees what is left; the lock not held
  void EndRun();  // once the document is closed or aborted

  TRLCustomFilter& FFilter;
  const int FFirstPage, FLastPage;
  int FWorkers;  // below 0 until BeginPages sizes it by the page count
  bool FPreparing = false;
  bool FBegun = false;
  bool FFinished = false;
  int FTotal = 0;
  bool FWholeReport = false;  // the range holds every page
  int FCapacity = 0;
  std::unique_ptr<TRLSettingsHold> FHold;

  std::mutex FLock;
  std::condition_variable FSpace;   // the engine waits for room
  std::condition_variable FWork;    // workers wait for pages to prepare
  std::condition_variable FReady;   // the writer waits for its next page
  std::condition_variable FDone;    // Finish waits for the writer
  std::deque<TJob> FJobs;           // handed in, not yet taken by a worker or the writer
  std::map<int, std::unique_ptr<TRLPreparedPage>> FPrepared;  // by Seq, awaiting the writer
  // Pages the engine made, done with, freed by the engine: freeing its objects
  // elsewhere would contend for the engine's allocator and starve its own free
  // lists. Pages made by a worker are freed by it.
  std::vector<std::unique_ptr<TRLGraphicSurface>> FSpent;
  int FWriterWants = -1;            // the Seq the writer waits for, or -1
  int FQueued = 0;                  // handed in, in all
  bool FEngineDone = false;
  bool FStopped = false;            // failed or cancelled: everyone stops
  bool FWriterDone = true;          // no writer running
  bool FDocumentOpen = false;       // OpenDocument succeeded (workers wait for it)
  std::exception_ptr FError;
  int FWritten = 0;
  int InFlight() const { return FQueued - FWritten; }  // handed in and not yet written (under FLock)

  std::thread FWriter;
  std::vector<std::thread> FWorkerThreads;
};

// A run that keeps every page in the store (the native file's export): pages
// laid out apart are made and encoded on worker threads, and the store's thread
// appends their records in page order as it hands in the next ones. Pages the
// engine makes itself go into the store as they come.
class TRLStoreRun final : public TRLPageSink {
public:
  // Workers as TRLPipelineRun's.
  explicit TRLStoreRun(int Workers);
  ~TRLStoreRun() override;  // joins the workers; what they made and no one stored is dropped
  TRLStoreRun(const TRLStoreRun&) = delete;
  TRLStoreRun& operator=(const TRLStoreRun&) = delete;

  bool BeginPages(TRLGraphicStorage& Store, int PageCount) override;
  bool TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) override;
  int LayoutSlots() const override { return FWorkers; }
  // Also stores what is made, in order; blocks while the run has its fill.
  bool TakeLayout(TRLPageMaker Make, int PageNo) override;
  // Stores the rest.
  void EndPages() override;
  bool Stopped() override;
  bool Begun() const { return FStore != nullptr; }
  // After the engine is done: joins the workers and throws the run's first error.
  void Finish();

private:
  struct TJob {
    int Seq;
    TRLPageMaker Make;
  };
  void WorkerLoop(int Slot);
  void Fail(std::exception_ptr Error);
  // Stores the made pages that are next in order, waiting for them while more
  // than Keep pages are in flight.
  void StoreMade(int Keep);
  void Join();

  TRLGraphicStorage* FStore = nullptr;
  int FWorkers;  // below 0 until BeginPages sizes it by the page count
  int FCapacity = 0;
  std::mutex FLock;
  std::condition_variable FWork;  // workers wait for pages to make
  std::condition_variable FMade;  // the store's thread waits for the next record
  std::deque<TJob> FJobs;
  std::map<int, TRLByteBuffer> FRecords;  // made and encoded, by Seq, awaiting the store
  int FQueued = 0, FStored = 0;
  bool FStopped = false, FEnded = false;
  std::exception_ptr FError;
  std::vector<std::thread> FThreads;
};

}  // namespace folha
