#include "filters/RLPipeline.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>

#include "pages/RLError.h"

namespace folha {

namespace {
constexpr size_t kWakeBatch = 4;
}  // namespace

int DefaultPipelineWorkers() {
  const int Cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(Cores - 2, 4, 8);
}

TRLPipelineRun::TRLPipelineRun(TRLCustomFilter& Filter, int FirstPage, int LastPage, int Workers)
    : FFilter(Filter), FFirstPage(FirstPage), FLastPage(LastPage), FWorkers(std::max(1, Workers)) {}

TRLPipelineRun::~TRLPipelineRun() {
  if (!FBegun || FFinished) return;
  Fail(std::make_exception_ptr(ERLAbort()));
  Stop();
  EndRun(true);
}

bool TRLPipelineRun::BeginPages(TRLGraphicStorage& Store, int PageCount) {
  FBegun = true;
  try {
    FFilter.BeginRun(&Store, PageCount, FFirstPage, FLastPage);
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  // Workers read the store's settings and macros while they prepare: fixed for
  // the run's length (the engine's own hold ends with its preparation).
  FHold = std::make_unique<TRLSettingsHold>(Store);
  FTotal = std::max(0, FFilter.LastPageNo - FFilter.FirstPageNo + 1);
  FPreparing = FFilter.PreparesPages();
  // A few pages a worker keeps them all busy while the writer catches up; more
  // only costs memory.
  FCapacity = FPreparing ? 4 * FWorkers + 2 : 4;
  FWriterDone = false;
  try {
    FWriter = std::thread([this] {
      pthread_setname_np(pthread_self(), "folha-writer");  // for top and perf
      WriterLoop();
    });
    if (FPreparing)
      for (int I = 0; I < FWorkers; ++I)
        FWorkerThreads.emplace_back([this] {
          pthread_setname_np(pthread_self(), "folha-prepare");
          WorkerLoop();
        });
  } catch (...) {
    {
      std::lock_guard<std::mutex> L(FLock);
      if (!FWriter.joinable()) FWriterDone = true;
    }
    Fail(std::current_exception());
    return false;
  }
  return true;
}

bool TRLPipelineRun::TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) {
  std::vector<std::unique_ptr<TRLGraphicSurface>> Spent;
  std::unique_lock<std::mutex> L(FLock);
  Spent.swap(FSpent);
  if (FStopped) return false;
  // Pages outside the range are laid out (the report's count is checked at the
  // end) but not written.
  if (PageNo < FFilter.FirstPageNo || PageNo > FFilter.LastPageNo) {
    L.unlock();
    Page.reset();
    return true;
  }
  FSpace.wait(L, [this] { return FStopped || InFlight() < FCapacity; });
  if (FStopped) return false;
  FJobs.push_back(TJob{PageNo - FFilter.FirstPageNo, std::move(Page)});
  ++FQueued;
  // Waking a thread costs more than preparing a page here: a worker is woken
  // once a few pages wait (a woken worker goes on while there are pages), or
  // when the engine is about to wait itself.
  const bool Wake = FPreparing ? FJobs.size() >= kWakeBatch || InFlight() >= FCapacity
                               : FWriterWants == FQueued - 1;
  L.unlock();
  Spent.clear();  // outside the lock, while the others work
  if (!Wake) return true;
  if (FPreparing)
    FWork.notify_one();
  else
    FReady.notify_one();
  return true;
}

bool TRLPipelineRun::Stopped() {
  std::lock_guard<std::mutex> L(FLock);
  return FStopped;
}

void TRLPipelineRun::Fail(std::exception_ptr Error) {
  {
    std::lock_guard<std::mutex> L(FLock);
    if (!FError) FError = std::move(Error);
    FStopped = true;
  }
  FSpace.notify_all();
  FWork.notify_all();
  FReady.notify_all();
}

void TRLPipelineRun::WorkerLoop() {
  for (;;) {
    TJob Job;
    {
      std::unique_lock<std::mutex> L(FLock);
      // Pages are prepared only once the document is open (the writer reads
      // what they need of its settings there).
      FWork.wait(L, [this] { return FStopped || (FDocumentOpen && (!FJobs.empty() || FEngineDone)); });
      if (FStopped || FJobs.empty()) return;
      Job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      std::unique_ptr<TRLPreparedPage> Prepared = FFilter.PreparePage(*Job.Page, FFilter.FirstPageNo + Job.Seq);
      if (!Prepared) throw ERLError("Page " + std::to_string(FFilter.FirstPageNo + Job.Seq) + " was not prepared");
      bool Wanted;
      {
        std::lock_guard<std::mutex> L(FLock);
        FPrepared.emplace(Job.Seq, std::move(Prepared));
        FSpent.push_back(std::move(Job.Page));
        Wanted = FWriterWants == Job.Seq;
      }
      if (Wanted) FReady.notify_one();
    } catch (...) {
      Fail(std::current_exception());
      return;
    }
  }
}

void TRLPipelineRun::WriterLoop() {
  try {
    FFilter.OpenDocument();
    FOpened = true;
    {
      std::lock_guard<std::mutex> L(FLock);
      FDocumentOpen = true;
    }
    FWork.notify_all();
    for (int Seq = 0;; ++Seq) {
      std::unique_ptr<TRLPreparedPage> Prepared;
      std::unique_ptr<TRLGraphicSurface> Page;
      {
        std::unique_lock<std::mutex> L(FLock);
        auto Have = [&] { return FPreparing ? FPrepared.count(Seq) > 0 : !FJobs.empty(); };
        // Those who hand in this page wake the writer only while it waits for it.
        FWriterWants = Seq;
        FReady.wait(L, [&] { return FStopped || Have() || (FEngineDone && Seq >= FQueued); });
        FWriterWants = -1;
        if (FStopped || !Have()) break;
        if (FPreparing) {
          auto It = FPrepared.find(Seq);
          Prepared = std::move(It->second);
          FPrepared.erase(It);
        } else {
          Page = std::move(FJobs.front().Page);
          FJobs.pop_front();
        }
      }
      if (Seq != 0) FFilter.AdvancePage();
      if (FPreparing)
        FFilter.WritePrepared(std::move(Prepared));
      else
        FFilter.WritePage(Page.get());
      {
        std::lock_guard<std::mutex> L(FLock);
        if (Page) FSpent.push_back(std::move(Page));
        ++FWritten;
      }
      FSpace.notify_one();
      if (FFilter.OnProgress) FFilter.OnProgress(Seq + 1, FTotal);
      if (FFilter.Canceled) {
        // The pages so far are the document: stop the others, without an error.
        {
          std::lock_guard<std::mutex> L(FLock);
          FStopped = true;
        }
        FSpace.notify_all();
        FWork.notify_all();
        break;
      }
    }
  } catch (...) {
    Fail(std::current_exception());
  }
  {
    std::lock_guard<std::mutex> L(FLock);
    FWriterDone = true;
  }
  FDone.notify_all();
}

void TRLPipelineRun::Stop() {
  {
    std::lock_guard<std::mutex> L(FLock);
    FEngineDone = true;
  }
  FWork.notify_all();
  FReady.notify_all();
  FSpace.notify_all();
  if (FWriter.joinable()) FWriter.join();
  for (std::thread& T : FWorkerThreads)
    if (T.joinable()) T.join();
  FWorkerThreads.clear();
  // What no one wrote is freed here, on the engine's thread.
  FJobs.clear();
  FPrepared.clear();
  FSpent.clear();
}

void TRLPipelineRun::EndRun(bool Failed) {
  if (Failed && FOpened) {
    try {
      FFilter.AbortDocument();
    } catch (...) {
      // The run's own error is the one to report.
    }
  }
  FOpened = false;
  FFinished = true;
  FFilter.DetachStorage();
  FHold.reset();
}

void TRLPipelineRun::Finish(const std::function<void(int Done, int Total)>& Tick) {
  if (!FBegun || FFinished) return;
  {
    std::unique_lock<std::mutex> L(FLock);
    FEngineDone = true;
    L.unlock();
    FWork.notify_all();
    FReady.notify_all();
    L.lock();
    while (!FWriterDone) {
      FDone.wait_for(L, std::chrono::milliseconds(100));
      if (Tick) {
        const int Done = FWritten;
        L.unlock();
        Tick(Done, FTotal);
        L.lock();
      }
    }
  }
  Stop();
  if (FError) {
    EndRun(true);
    std::rethrow_exception(FError);
  }
  try {
    FFilter.CloseDocument();
  } catch (...) {
    EndRun(true);
    throw;
  }
  EndRun(false);
  if (Tick) Tick(FWritten, FTotal);
}

}  // namespace folha
