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

namespace folha {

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
};

// The number of preparing workers a run gets by default: the machine's cores
// less the engine's and the writer's, at most 8 (past that the engine, not the
// writer, bounds the run), and at least 4: they wait most of the time, and on
// two cores four of them still beat one.
int DefaultPipelineWorkers();

class TRLPipelineRun final : public TRLPageSink {
public:
  // Pages FirstPage..LastPage (-1: the last) of the report go to Filter;
  // Workers (at least 1) prepare them when the filter PreparesPages().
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

  // Whether the engine began handing pages here (BeginPages was called).
  bool Begun() const { return FBegun; }
  // Whether the run stopped taking pages (it failed or was cancelled).
  bool Stopped();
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
  };
  void WriterLoop();
  void WorkerLoop();
  void Stop();  // joins the threads and frees what is left; the lock not held
  void EndRun(bool Failed);

  TRLCustomFilter& FFilter;
  const int FFirstPage, FLastPage, FWorkers;
  bool FPreparing = false;
  bool FBegun = false;
  bool FFinished = false;
  int FTotal = 0;
  int FCapacity = 0;
  std::unique_ptr<TRLSettingsHold> FHold;

  std::mutex FLock;
  std::condition_variable FSpace;   // the engine waits for room
  std::condition_variable FWork;    // workers wait for pages to prepare
  std::condition_variable FReady;   // the writer waits for its next page
  std::condition_variable FDone;    // Finish waits for the writer
  std::deque<TJob> FJobs;           // handed in, not yet taken by a worker or the writer
  std::map<int, std::unique_ptr<TRLPreparedPage>> FPrepared;  // by Seq, awaiting the writer
  // Pages done with, freed by the engine: freeing its objects elsewhere would
  // contend for the engine's allocator and starve its own free lists.
  std::vector<std::unique_ptr<TRLGraphicSurface>> FSpent;
  int FWriterWants = -1;            // the Seq the writer waits for, or -1
  int FQueued = 0;                  // handed in, in all
  bool FEngineDone = false;
  bool FStopped = false;            // failed or cancelled: everyone stops
  bool FWriterDone = true;          // no writer running
  bool FOpened = false;             // OpenDocument succeeded (the writer's; read after join)
  bool FDocumentOpen = false;       // the same, for the workers
  std::exception_ptr FError;
  int FWritten = 0;
  int InFlight() const { return FQueued - FWritten; }  // handed in and not yet written (under FLock)

  std::thread FWriter;
  std::vector<std::thread> FWorkerThreads;
};

}  // namespace folha
