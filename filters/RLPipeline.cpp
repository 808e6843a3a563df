// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLPipeline.h"

#include <algorithm>
#include <chrono>

#include <pthread.h>
#include <sched.h>

#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLPageCoding.h"
#include "pages/RLPageStore.h"

namespace folha {

namespace {
constexpr size_t kWakeBatch = 4;
}  // namespace

int DefaultPipelineWorkers(int Pages) {
  // The cores this process may run on: under taskset or a container's cpuset
  // that is fewer than the machine has.
  cpu_set_t Set;
  CPU_ZERO(&Set);
  const int Cores = sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set)
                                                                 : static_cast<int>(std::thread::hardware_concurrency());
  const int ByCores = std::clamp(Cores - 2, 4, 8);
  if (Pages <= 0) return ByCores;
  // Each worker copies the report and loads its glyphs before its first page:
  // on a short report that costs more than it saves (36 pages: two workers
  // beat one, four and eight).
  constexpr int kPagesPerWorker = 24;
  return std::clamp((Pages + kPagesPerWorker - 1) / kPagesPerWorker, 1, ByCores);
}

TRLPipelineRun::TRLPipelineRun(TRLCustomFilter& Filter, int FirstPage, int LastPage, int Workers)
    : FFilter(Filter), FFirstPage(FirstPage), FLastPage(LastPage), FWorkers(Workers < 0 ? -1 : std::max(1, Workers)) {}

TRLPipelineRun::~TRLPipelineRun() {
  if (!FBegun || FFinished) return;
  Fail(std::make_exception_ptr(ERLAbort()));
  Stop();
  if (FDocumentOpen) FFilter.AbortKeepingError();
  EndRun();
}

bool TRLPipelineRun::BeginPages(TRLGraphicStorage& Store, int PageCount) {
  FBegun = true;
  try {
    FFilter.CheckRun(PageCount, FFirstPage, FLastPage);
    FFilter.StartRun(&Store, PageCount, FFirstPage, FLastPage);
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  // Workers read the store's settings and macros while they prepare: fixed for
  // the run's length (the engine's own hold ends with its preparation).
  FHold = std::make_unique<TRLSettingsHold>(Store);
  FTotal = std::max(0, FFilter.LastPageNo - FFilter.FirstPageNo + 1);
  if (FWorkers < 0) FWorkers = DefaultPipelineWorkers(FTotal);
  FWholeReport = FTotal == PageCount;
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
        FWorkerThreads.emplace_back([this, I] {
          pthread_setname_np(pthread_self(), "folha-prepare");
          WorkerLoop(I);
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
  // Pages outside the range are laid out (the report's count is checked at the
  // end) but not written.
  if (PageNo < FFilter.FirstPageNo || PageNo > FFilter.LastPageNo) {
    Page.reset();
    return !Stopped();
  }
  return Queue(TJob{PageNo - FFilter.FirstPageNo, std::move(Page), nullptr});
}

int TRLPipelineRun::LayoutSlots() const {
  if (!FWholeReport) return 0;
  return FPreparing ? FWorkers : 1;
}

bool TRLPipelineRun::TakeLayout(TRLPageMaker Make, int PageNo) {
  if (!FWholeReport) {
    Fail(std::make_exception_ptr(ERLInternalError("page " + std::to_string(PageNo) +
                                          " was handed in to be made in a run of part of the report")));
    return false;
  }
  return Queue(TJob{PageNo - FFilter.FirstPageNo, nullptr, std::move(Make)});
}

bool TRLPipelineRun::Queue(TJob Job) {
  std::vector<std::unique_ptr<TRLGraphicSurface>> Spent;
  std::unique_lock<std::mutex> L(FLock);
  Spent.swap(FSpent);
  if (FStopped) return false;
  FSpace.wait(L, [this] { return FStopped || InFlight() < FCapacity; });
  if (FStopped) return false;
  FJobs.push_back(std::move(Job));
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

void TRLPipelineRun::WorkerLoop(int Slot) {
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
      const bool Made = !Job.Page;
      if (Made) Job.Page = Job.Make(Slot);
      std::unique_ptr<TRLPreparedPage> Prepared = FFilter.PreparePage(*Job.Page, FFilter.FirstPageNo + Job.Seq);
      if (!Prepared)
        throw ERLInternalError("Page " + std::to_string(FFilter.FirstPageNo + Job.Seq) + " was not prepared");
      bool Wanted;
      {
        std::lock_guard<std::mutex> L(FLock);
        FPrepared.emplace(Job.Seq, std::move(Prepared));
        if (!Made) FSpent.push_back(std::move(Job.Page));
        Wanted = FWriterWants == Job.Seq;
      }
      if (Wanted) FReady.notify_one();
      Job = TJob{};  // a page made here is freed here, with the maker's rows
    } catch (...) {
      Fail(std::current_exception());
      return;
    }
  }
}

void TRLPipelineRun::WriterLoop() {
  try {
    FFilter.OpenDocument();
    {
      std::lock_guard<std::mutex> L(FLock);
      FDocumentOpen = true;
    }
    FWork.notify_all();
    for (int Seq = 0;; ++Seq) {
      std::unique_ptr<TRLPreparedPage> Prepared;
      std::unique_ptr<TRLGraphicSurface> Page;
      TRLPageMaker Make;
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
          Make = std::move(FJobs.front().Make);
          FJobs.pop_front();
        }
      }
      if (Make) Page = Make(0);
      if (Seq != 0) FFilter.AdvancePage();
      if (FPreparing)
        FFilter.WritePrepared(std::move(Prepared));
      else
        FFilter.WritePage(Page.get());
      {
        std::lock_guard<std::mutex> L(FLock);
        if (Page && !Make) FSpent.push_back(std::move(Page));
        ++FWritten;
      }
      Page.reset();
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

void TRLPipelineRun::EndRun() {
  FDocumentOpen = false;
  FFinished = true;
  FFilter.DetachStorage();
  FHold.reset();
}

void TRLPipelineRun::EndPages() {
  {
    std::lock_guard<std::mutex> L(FLock);
    FEngineDone = true;
  }
  FWork.notify_all();
  FReady.notify_all();
}

void TRLPipelineRun::Finish(const std::function<void(int Done, int Total)>& Tick) {
  if (!FBegun || FFinished) return;
  EndPages();
  {
    std::unique_lock<std::mutex> L(FLock);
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
  // The threads are joined: what the writer set is seen here without the lock.
  try {
    // A document that never opened has nothing to close or abort.
    if (FError && !FDocumentOpen) std::rethrow_exception(FError);
    FFilter.EndDocument(FError);
  } catch (...) {
    EndRun();
    throw;
  }
  EndRun();
  if (Tick) Tick(FWritten, FTotal);
}

// ---- the store's run ---------------------------------------------------------

TRLStoreRun::TRLStoreRun(int Workers) : FWorkers(Workers < 0 ? -1 : std::max(1, Workers)) {}

TRLStoreRun::~TRLStoreRun() { Join(); }

bool TRLStoreRun::BeginPages(TRLGraphicStorage& Store, int PageCount) {
  if (FWorkers < 0) FWorkers = DefaultPipelineWorkers(PageCount);
  FStore = &Store;
  FCapacity = 4 * FWorkers + 2;
  try {
    for (int I = 0; I < FWorkers; ++I)
      FThreads.emplace_back([this, I] {
        pthread_setname_np(pthread_self(), "folha-layout");
        WorkerLoop(I);
      });
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  return true;
}

bool TRLStoreRun::TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) {
  (void)PageNo;
  if (Stopped()) return false;
  try {
    FStore->Add(std::move(Page));
  } catch (...) {
    Fail(std::current_exception());
    return false;
  }
  return true;
}

bool TRLStoreRun::TakeLayout(TRLPageMaker Make, int PageNo) {
  (void)PageNo;
  {
    std::lock_guard<std::mutex> L(FLock);
    if (FStopped) return false;
    FJobs.push_back(TJob{FQueued++, std::move(Make)});
  }
  FWork.notify_one();
  StoreMade(FCapacity - 1);
  return !Stopped();
}

void TRLStoreRun::EndPages() {
  {
    std::lock_guard<std::mutex> L(FLock);
    FEnded = true;
  }
  FWork.notify_all();
  StoreMade(0);
}

bool TRLStoreRun::Stopped() {
  std::lock_guard<std::mutex> L(FLock);
  return FStopped;
}

void TRLStoreRun::Fail(std::exception_ptr Error) {
  {
    std::lock_guard<std::mutex> L(FLock);
    if (!FError) FError = std::move(Error);
    FStopped = true;
  }
  FWork.notify_all();
  FMade.notify_all();
}

void TRLStoreRun::StoreMade(int Keep) {
  for (;;) {
    TRLByteBuffer Record;
    {
      std::unique_lock<std::mutex> L(FLock);
      FMade.wait(L, [&] { return FStopped || FRecords.count(FStored) > 0 || FQueued - FStored <= Keep; });
      if (FStopped) return;
      const auto It = FRecords.find(FStored);
      if (It == FRecords.end()) return;
      Record = std::move(It->second);
      FRecords.erase(It);
    }
    try {
      if (Record.Size() > INT32_MAX) throw ERLError(RLMsg(TRLMsg::PageTooLarge));
      FStore->AppendPageRecord(Record.Data(), static_cast<int32_t>(Record.Size()));
    } catch (...) {
      Fail(std::current_exception());
      return;
    }
    std::lock_guard<std::mutex> L(FLock);
    ++FStored;
  }
}

void TRLStoreRun::WorkerLoop(int Slot) {
  TRLByteBuffer Record;
  for (;;) {
    TJob Job;
    {
      std::unique_lock<std::mutex> L(FLock);
      FWork.wait(L, [this] { return FStopped || FEnded || !FJobs.empty(); });
      if (FStopped || FJobs.empty()) return;
      Job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    try {
      std::unique_ptr<TRLGraphicSurface> Page = Job.Make(Slot);
      Record.Clear();
      EncodeSurfaceRecord(Record, *Page);
      Page.reset();  // made here, freed here
      // A copy of the size it needs: the worker's buffer keeps its room for the next page.
      TRLByteBuffer Kept;
      Kept.Reserve(Record.Size());
      Kept.Append(Record.Data(), Record.Size());
      {
        std::lock_guard<std::mutex> L(FLock);
        FRecords.emplace(Job.Seq, std::move(Kept));
      }
      FMade.notify_one();
    } catch (...) {
      Fail(std::current_exception());
      return;
    }
  }
}

void TRLStoreRun::Join() {
  {
    std::lock_guard<std::mutex> L(FLock);
    FEnded = true;
  }
  FWork.notify_all();
  for (std::thread& T : FThreads)
    if (T.joinable()) T.join();
  FThreads.clear();
  FJobs.clear();
  FRecords.clear();
}

void TRLStoreRun::Finish() {
  Join();
  if (FError) std::rethrow_exception(FError);
}

}  // namespace folha
