// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A pipelined export run: the report engine hands each page to the run as it
// makes it (TRLPageSink), and the writer writes it on its own thread while the
// engine lays out the next ones. Writers that prepare pages apart
// (TRLCustomFilter::PreparesPages) have them prepared on several worker threads
// and written in page order. Both runs here stand on one bounded in-order
// pool (filters/RLOrderedPool.h), so memory stays flat however long the report.
//
// Threads: the engine's thread (the one that made the store) calls everything
// below; the run's own threads are the writer and its preparing workers.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filters/RLFilters.h"
#include "filters/RLOrderedPool.h"
#include "pages/RLBytes.h"
#include "pages/RLMessages.h"

namespace folha {

// A page made on a thread of a sink's, apart from the report's: its groups
// numbered from 0, Groups of them. The sink's in-order consumer moves them
// after the groups of the pages before it.
struct TRLMadePage {
  std::unique_ptr<TRLGraphicSurface> Page;
  int32_t Groups = 0;
};
// Makes one page on a thread of the sink's; Slot tells which of its threads.
using TRLPageMaker = std::function<TRLMadePage(int Slot)>;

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
  // (TakeLayout), after BeginPages; 0: it takes made pages only, and
  // WhyNoLayoutSlots says why in one line.
  virtual int LayoutSlots() const { return 0; }
  virtual std::string WhyNoLayoutSlots() const { return RLMsg(TRLMsg::SerialMadePagesOnly); }
  // Page PageNo, to be made by Make: on one of the sink's threads, Slot below
  // LayoutSlots() and never used by two threads at once. Pages are handed in
  // page order; each goes on as TakePage's would, its groups after those of
  // the pages before it. False: stop laying out.
  virtual bool TakeLayout(TRLPageMaker Make, int PageNo) = 0;
  // Whether the sink stopped taking pages (it failed or was cancelled).
  virtual bool Stopped() { return false; }
  // Whether the sink shows the preparation's progress and cancel itself: a run
  // that hands it its pages opens no progress window.
  virtual bool ShowsProgress() const { return false; }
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
  std::string WhyNoLayoutSlots() const override;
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
  // Writers read no group numbers: a run whose pages were made apart leaves
  // this thread's group counter where one thread's run would.
  void Finish(const std::function<void(int Done, int Total)>& Tick = {});

private:
  struct TJob {
    int PageNo;
    std::unique_ptr<TRLGraphicSurface> Page;  // made by the engine, or
    TRLPageMaker Make;                        // made by the job
  };
  struct TDone {
    std::unique_ptr<TRLPreparedPage> Prepared;  // the writer prepares pages, or
    std::unique_ptr<TRLGraphicSurface> Page;    // writes them as they are
    bool EnginePage = false;  // Page was made on the engine's thread
    int32_t Groups = -1;      // of a page made apart; -1: numbered by the engine
  };
  TDone Work(TJob& Job, int Slot);
  bool Queue(TJob Job);
  void WriterLoop();
  void Stop();  // joins the threads and frees what is left
  void EndRun();  // once the document is closed or aborted
  // The engine's pages come back to its thread to be freed: freeing their
  // objects elsewhere would contend for the engine's allocator and starve its
  // own free lists. Pages made by the run are freed where they were made.
  void Spend(std::unique_ptr<TRLGraphicSurface> Page);

  TRLCustomFilter& FFilter;
  const int FFirstPage, FLastPage;
  int FWorkers;  // as asked until BeginPages resolves it for the page count
  const bool FPreparing;
  bool FBegun = false;
  bool FFinished = false;
  int FTotal = 0;
  bool FWholeReport = false;  // the range holds every page
  std::unique_ptr<TRLSettingsHold> FHold;
  TRLOrderedPool<TJob, TDone> FPool;

  std::mutex FLock;
  std::condition_variable FDone;  // Finish waits for the writer
  bool FWriterDone = true;        // no writer running
  bool FDocumentOpen = false;     // OpenDocument succeeded
  int FWritten = 0;
  std::vector<std::unique_ptr<TRLGraphicSurface>> FSpent;
  // The writer's: the group counter after the pages written, made apart.
  int32_t FGroups = 0;
  bool FMadeApart = false;

  std::thread FWriter;
};

// A run that keeps every page in the store (the native file's export): pages
// laid out apart are made and encoded on worker threads, and the store's thread
// appends their records in page order as it hands in the next ones, their
// groups moved after those of the pages before. Pages the engine makes itself
// go into the store as they come.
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
  // Stores the rest, and leaves this thread's group counter after them.
  void EndPages() override;
  bool Stopped() override;
  bool Begun() const { return FStore != nullptr; }
  // Stops the workers at their next page, without an error; what they made
  // and no one stored is dropped. From the store's thread.
  void Cancel() { FPool.Cancel(); }
  // After the engine is done: joins the workers and throws the run's first error.
  void Finish();

private:
  struct TJob {
    TRLPageMaker Make;
  };
  struct TDone {
    TRLByteBuffer Record;
    std::vector<size_t> GroupIdAt;  // where the record holds group numbers
    int32_t Groups = 0;
  };
  TDone Work(TJob& Job, int Slot);
  // Stores the made pages that are next in order, waiting for them while more
  // than Keep pages are in flight.
  void StoreMade(int Keep);

  TRLGraphicStorage* FStore = nullptr;
  int FWorkers;  // as asked until BeginPages resolves it for the page count
  int FCapacity = 0;
  std::vector<TRLByteBuffer> FScratch;  // a worker's record buffer, by slot, kept for its next page
  int32_t FGroups = 0;                  // the group counter after the pages stored
  TRLOrderedPool<TJob, TDone> FPool;
};

}  // namespace folha
