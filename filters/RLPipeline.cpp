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

namespace {

// The workers a run was asked for, once it knows its pages: below 0 the
// default for that many, else at least one.
int RunWorkers(int Asked, int Pages) { return Asked < 0 ? DefaultPipelineWorkers(Pages) : std::max(1, Asked); }

}  // namespace

// ---- the writer's run ----------------------------------------------------------

TRLPipelineRun::TRLPipelineRun(TRLCustomFilter& Filter, int FirstPage, int LastPage, int Workers)
    : FFilter(Filter),
      FFirstPage(FirstPage),
      FLastPage(LastPage),
      FWorkers(Workers),
      FPreparing(Filter.PreparesPages()),
      FPool([this](TJob& Job, int Slot) { return Work(Job, Slot); }) {}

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
  FWorkers = RunWorkers(FWorkers, FTotal);
  FWholeReport = FTotal == PageCount;
  FGroups = CurrentGroupId();
  FWriterDone = false;
  try {
    // Pages are prepared only once the document is open (the writer reads what
    // they need of its settings there).
    // A few pages a worker keep them all busy while the writer catches up;
    // more only cost memory. A writer that prepares nothing makes and writes
    // each page itself, as it takes it.
    FPool.Start(FPreparing ? FWorkers : 0, FPreparing ? 4 * FWorkers + 2 : 4, "folha-prepare", true);
    FWriter = std::thread([this] {
      pthread_setname_np(pthread_self(), "folha-writer");  // for top and perf
      WriterLoop();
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
  return Queue(TJob{PageNo, std::move(Page), nullptr});
}

int TRLPipelineRun::LayoutSlots() const {
  if (!FWholeReport) return 0;
  return FPreparing ? FWorkers : 1;
}

std::string TRLPipelineRun::WhyNoLayoutSlots() const {
  return RLMsg(TRLMsg::SerialPartOfReport);
}

bool TRLPipelineRun::TakeLayout(TRLPageMaker Make, int PageNo) {
  if (!FWholeReport) {
    Fail(std::make_exception_ptr(ERLInternalError("page " + std::to_string(PageNo) +
                                          " was handed in to be made in a run of part of the report")));
    return false;
  }
  return Queue(TJob{PageNo, nullptr, std::move(Make)});
}

void TRLPipelineRun::Spend(std::unique_ptr<TRLGraphicSurface> Page) {
  std::lock_guard<std::mutex> L(FLock);
  FSpent.push_back(std::move(Page));
}

bool TRLPipelineRun::Queue(TJob Job) {
  std::vector<std::unique_ptr<TRLGraphicSurface>> Spent;
  {
    std::lock_guard<std::mutex> L(FLock);
    Spent.swap(FSpent);
  }
  Spent.clear();  // outside the lock, while the others work
  return FPool.Put(std::move(Job));
}

// A worker's (the writer's, when it prepares nothing): the page made, prepared
// where the writer prepares pages.
TRLPipelineRun::TDone TRLPipelineRun::Work(TJob& Job, int Slot) {
  TDone Done;
  Done.EnginePage = Job.Page != nullptr;
  if (!Done.EnginePage) {
    TRLMadePage Made = Job.Make(Slot);
    Done.Groups = Made.Groups;
    Job.Page = std::move(Made.Page);
  }
  if (!FPreparing) {
    Done.Page = std::move(Job.Page);
    return Done;
  }
  Done.Prepared = FFilter.PreparePage(*Job.Page, Job.PageNo);
  if (!Done.Prepared) throw ERLInternalError("Page " + std::to_string(Job.PageNo) + " was not prepared");
  if (Done.EnginePage) Spend(std::move(Job.Page));
  return Done;
}

bool TRLPipelineRun::Stopped() { return FPool.Stopped(); }

void TRLPipelineRun::Fail(std::exception_ptr Error) { FPool.Fail(std::move(Error)); }

void TRLPipelineRun::WriterLoop() {
  try {
    FFilter.OpenDocument();
    {
      std::lock_guard<std::mutex> L(FLock);
      FDocumentOpen = true;
    }
    FPool.Open();
    for (int Seq = 0;; ++Seq) {
      std::optional<TDone> Done = FPool.Next();
      if (!Done) break;
      if (Done->Groups >= 0) {
        FGroups += Done->Groups;
        FMadeApart = true;
      }
      if (Seq != 0) FFilter.AdvancePage();
      if (Done->Prepared)
        FFilter.WritePrepared(std::move(Done->Prepared));
      else
        FFilter.WritePage(Done->Page.get());
      if (Done->Page && Done->EnginePage) Spend(std::move(Done->Page));
      Done.reset();  // a page made here is freed here
      {
        std::lock_guard<std::mutex> L(FLock);
        ++FWritten;
      }
      if (FFilter.OnProgress) FFilter.OnProgress(Seq + 1, FTotal);
      if (FFilter.Canceled) {
        // The pages so far are the document: stop the others, without an error.
        FPool.Cancel();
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
  FPool.End();
  if (FWriter.joinable()) FWriter.join();
  FPool.Join();
  // What no one wrote is freed here, on the engine's thread.
  FSpent.clear();
}

void TRLPipelineRun::EndRun() {
  FDocumentOpen = false;
  FFinished = true;
  FFilter.DetachStorage();
  FHold.reset();
}

void TRLPipelineRun::EndPages() { FPool.End(); }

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
  const std::exception_ptr Error = FPool.Error();
  if (FMadeApart && !Error) SetCurrentGroupId(FGroups);
  try {
    // A document that never opened has nothing to close or abort.
    if (Error && !FDocumentOpen) std::rethrow_exception(Error);
    FFilter.EndDocument(Error);
  } catch (...) {
    EndRun();
    throw;
  }
  EndRun();
  if (Tick) Tick(FWritten, FTotal);
}

// ---- the store's run ---------------------------------------------------------

TRLStoreRun::TRLStoreRun(int Workers)
    : FWorkers(Workers),
      FPool([this](TJob& Job, int Slot) { return Work(Job, Slot); }) {}

TRLStoreRun::~TRLStoreRun() { FPool.Join(); }

bool TRLStoreRun::BeginPages(TRLGraphicStorage& Store, int PageCount) {
  FWorkers = RunWorkers(FWorkers, PageCount);
  FCapacity = 4 * FWorkers + 2;
  FScratch.resize(size_t(FWorkers));
  FStore = &Store;
  FGroups = CurrentGroupId();
  try {
    FPool.Start(FWorkers, FCapacity, "folha-layout");
  } catch (...) {
    FPool.Fail(std::current_exception());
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
    FPool.Fail(std::current_exception());
    return false;
  }
  return true;
}

TRLStoreRun::TDone TRLStoreRun::Work(TJob& Job, int Slot) {
  TRLMadePage Made = Job.Make(Slot);
  TDone Done;
  Done.Groups = Made.Groups;
  TRLByteBuffer& Record = FScratch[size_t(Slot)];
  Record.Clear();
  EncodeSurfaceRecord(Record, *Made.Page, &Done.GroupIdAt);
  Made.Page.reset();  // made here, freed here
  // A copy of the size it needs: the worker's buffer keeps its room for the next page.
  Done.Record.Reserve(Record.Size());
  Done.Record.Append(Record.Data(), Record.Size());
  return Done;
}

bool TRLStoreRun::TakeLayout(TRLPageMaker Make, int PageNo) {
  (void)PageNo;
  // This thread is the pool's consumer too: the pool has room for this page,
  // as StoreMade below leaves it.
  if (!FPool.Put(TJob{std::move(Make)})) return false;
  StoreMade(FCapacity - 1);
  return !Stopped();
}

void TRLStoreRun::EndPages() {
  FPool.End();
  StoreMade(0);
  if (!Stopped()) SetCurrentGroupId(FGroups);
}

bool TRLStoreRun::Stopped() { return FPool.Stopped(); }

void TRLStoreRun::StoreMade(int Keep) {
  for (;;) {
    std::optional<TDone> Done = FPool.InFlightNow() > Keep ? FPool.Next() : FPool.Ready();
    if (!Done) return;
    try {
      if (Done->Record.Size() > INT32_MAX) throw ERLError(RLMsg(TRLMsg::PageTooLarge));
      // The page numbered its groups from 0: they go on after the pages before.
      OffsetGroupIds(Done->Record, Done->GroupIdAt, FGroups);
      FGroups += Done->Groups;
      FStore->AppendPageRecord(Done->Record.Data(), static_cast<int32_t>(Done->Record.Size()));
    } catch (...) {
      FPool.Fail(std::current_exception());
      return;
    }
  }
}

void TRLStoreRun::Finish() {
  FPool.Join();
  if (const std::exception_ptr Error = FPool.Error()) std::rethrow_exception(Error);
}

}  // namespace folha
