// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLFilters.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "filters/RLFilterThread.h"
#include "filters/RLWindowHooks.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"

namespace folha {
namespace {

// Threads of background runs that have not been reported back yet. Touched on
// the main thread only (started there, finished handled there).
std::vector<TFilterThread*>& BackgroundThreads() {
  // Never destroyed: filters that live until exit look at it from their destructors.
  static auto* Threads = new std::vector<TFilterThread*>;
  return *Threads;
}

std::function<void(const QString&)>& BackgroundErrorHandler() {
  static std::function<void(const QString&)> Handler;
  return Handler;
}

void ReportBackgroundError(const QString& Message) {
  if (BackgroundErrorHandler()) {
    BackgroundErrorHandler()(Message);
  } else if (!ShowErrorWindow(Message, true)) {
    std::fprintf(stderr, "%s\n", Message.toLocal8Bit().constData());
  }
}

// A ThreadSanitizer build cannot see the semaphore of Qt's blocking queued call
// nor the end of a QThread (Debian's Qt is not instrumented); these tell it that
// they order the worker's and the main thread's accesses, as they do.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* Address);
extern "C" void __tsan_release(void* Address);
void HappensBefore(void* Token) { __tsan_release(Token); }
void HappensAfter(void* Token) { __tsan_acquire(Token); }
#else
void HappensBefore(void*) {}
void HappensAfter(void*) {}
#endif

// How often the main thread shows a background run's progress.
constexpr int kProgressIntervalMs = 100;

// The run's progress window (filters/RLWindowHooks.h), shown at 0 of Total
// pages, where the filter shows one and the program shows windows.
void OpenProgressForm(TRLCustomFilter* Filter, int Total) {
  if (!Filter->ShowProgress || !WindowsAvailable()) return;
  const bool Printing = dynamic_cast<TRLCustomPrintFilter*>(Filter) != nullptr;
  Filter->ProgressForm = NewProgressWindow(Printing ? TRLProgressKind::Printing : TRLProgressKind::Saving,
                                           [Filter] { Filter->Canceled = true; })
                             .release();
  if (!Filter->ProgressForm) return;
  Filter->ProgressForm->SetMax(Total);
  Filter->ProgressForm->SetPosition(0);
}

QString WithLeadingDot(const std::string& Ext) {
  QString S = QString::fromUtf8(Ext);
  if (!S.startsWith(QLatin1Char('.'))) S.prepend(QLatin1Char('.'));
  return S;
}

// Keeps events flowing (the workers may be waiting on this thread for their
// progress window calls, and their end is handled here) until no background
// run that Matches is left.
template <class P>
void WaitForRuns(P Matches) {
  auto Pending = [&] {
    for (TFilterThread* T : BackgroundThreads())
      if (Matches(T)) return T;
    return static_cast<TFilterThread*>(nullptr);
  };
  while (Pending()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (TFilterThread* T = Pending()) T->wait(10);
  }
}

}  // namespace

std::vector<TRLCustomFilter*>& ActiveFilters() {
  static std::vector<TRLCustomFilter*> Filters;
  return Filters;
}

TRLCustomFilter::TRLCustomFilter() { ActiveFilters().push_back(this); }

TRLCustomFilter::~TRLCustomFilter() {
  // Concrete filters wait first thing (their operations are called by the run);
  // here the end of the run is handled, which still uses this filter.
  WaitForBackgroundRun();
  auto& Filters = ActiveFilters();
  Filters.erase(std::remove(Filters.begin(), Filters.end(), this), Filters.end());
  DetachStorage();
  delete ProgressForm;
  ProgressForm = nullptr;
}

void TRLCustomFilter::WaitForBackgroundRun() {
  WaitForRuns([this](TFilterThread* T) { return T->Filter == this; });
}

std::unique_ptr<TRLPreparedPage> TRLCustomFilter::PreparePage(const TRLGraphicSurface&, int) {
  throw ERLInternalError("This writer does not prepare pages apart");
}

void TRLCustomFilter::WritePrepared(std::unique_ptr<TRLPreparedPage>) {
  throw ERLInternalError("This writer does not prepare pages apart");
}

QString TRLCustomFilter::EffectiveDisplayName() const {
  return FDisplayName.isEmpty() ? Name : FDisplayName;
}

void TRLCustomFilter::StorageDestroyed(TRLGraphicStorage* Storage) {
  // The store is going away: forget it without unregistering.
  if (Storage == PageStore) PageStore = nullptr;
}

void TRLCustomFilter::AttachStorage(TRLGraphicStorage* Storage) {
  DetachStorage();
  PageStore = Storage;
  if (PageStore) PageStore->AddReference(this);
}

void TRLCustomFilter::DetachStorage() {
  if (!PageStore) return;
  TRLGraphicStorage* Storage = PageStore;
  PageStore = nullptr;
  Storage->RemoveReference(this);  // may free an owner-less store
}

void CheckPageRange(int PageCount, int FirstPage, int LastPage) {
  const int First = std::max(1, FirstPage);
  const int Last = LastPage == -1 ? PageCount : std::min(LastPage, PageCount);
  if (First <= Last) return;
  const std::string Has = RLMsg(PageCount == 1 ? TRLMsg::ReportOnePage : TRLMsg::ReportPageCount, PageCount);
  throw ERLError(LastPage == -1 ? RLMsg(TRLMsg::PageRangeToLastEmpty, First, Has)
                                : RLMsg(TRLMsg::PageRangeEmpty, First, LastPage, Has));
}

void TRLCustomFilter::CheckRun(int PageCount, int FirstPage, int LastPage) const {
  // A document without pages is not one readers take.
  CheckPageRange(PageCount, FirstPage, LastPage);
  // The run's settings and store are this filter's own until its run ends.
  for (TFilterThread* T : BackgroundThreads())
    if (T->Filter == this) throw ERLError(RLMsg(TRLMsg::WriterBusy));
}

void TRLCustomFilter::StartRun(TRLGraphicStorage* Storage, int PageCount, int FirstPage, int LastPage) {
  Canceled = false;
  FirstPageNo = std::max(1, FirstPage);
  LastPageNo = LastPage == -1 ? PageCount : std::min(LastPage, PageCount);
  ReportPageCount = PageCount;
  AttachStorage(Storage);
}

void TRLCustomFilter::FilterPages(TRLGraphicStorage* Storage, int FirstPage, int LastPage,
                                  bool InBackground) {
  // The watch is this call's, also when the run is refused.
  TRLRunWatch Watch = std::exchange(BackgroundWatch, {});
  const int Count = Storage ? Storage->PageCount() : 0;
  // Checked before the store is leased or read: a refused run touches nothing.
  CheckRun(Count, FirstPage, LastPage);
  std::unique_ptr<TRLStorageLease> Lease;
  if (InBackground) {
    if (!QCoreApplication::instance()) throw ERLInternalError("A background run needs a running application");
    Lease = std::make_unique<TRLStorageLease>(*Storage);  // refused while another run holds it
  } else {
    Storage->CheckPageAccess();
  }
  StartRun(Storage, Count, FirstPage, LastPage);
  if (!InBackground) {
    ProcessPages(nullptr);
    return;
  }
  auto* Thread = new TFilterThread(this, std::move(Lease));
  Thread->Total = std::max(0, LastPageNo - FirstPageNo + 1);
  Thread->Watch = std::move(Watch);
  Thread->OnProgress = OnProgress;
  BackgroundThreads().push_back(Thread);
  // The window is this thread's: the worker only counts its pages, and the
  // timer here shows the count.
  OpenProgressForm(this, Thread->Total);
  Thread->ProgressTimer = new QTimer(Thread);
  Thread->ProgressTimer->setInterval(kProgressIntervalMs);
  QObject::connect(Thread->ProgressTimer, &QTimer::timeout, Thread, [Thread] { Thread->ShowProgress(); });
  Thread->ProgressTimer->start();
  // The thread object lives on this (main) thread, so finished is handled here:
  // the store goes back to this thread, and an owner-less store whose last user
  // this filter was is freed here, never by the worker.
  QObject::connect(Thread, &QThread::finished, Thread, [this, Thread] {
    HappensAfter(Thread);  // the end of run(), through Qt's signal
    auto& Threads = BackgroundThreads();
    Threads.erase(std::remove(Threads.begin(), Threads.end(), Thread), Threads.end());
    Thread->ProgressTimer->stop();
    Thread->ShowProgress();
    delete ProgressForm;
    ProgressForm = nullptr;
    TRLRunEnd End;
    End.Kind = Thread->Outcome;
    End.PagesDone = Thread->Done;
    End.Total = Thread->Total;
    End.Error = Thread->ErrorMessage;
    const TRLRunWatch Watch = std::move(Thread->Watch);
    Thread->Lease.reset();
    DetachStorage();
    Thread->deleteLater();
    if (Watch.Ended) Watch.Ended(End);
    if (!End.Error.isEmpty()) ReportBackgroundError(End.Error);
  });
  Thread->start();
}

void TRLCustomFilter::ProcessPages(TFilterThread* Thread) {
  // A background run leaves its store attached: it is let go on the main
  // thread when the run's thread has finished.
  auto Detach = [this, Thread] {
    if (!Thread) DetachStorage();
  };
  auto FreeProgressForm = [this, Thread] {
    if (Thread) return;
    delete ProgressForm;
    ProgressForm = nullptr;
  };
  try {
    const int Total = std::max(0, LastPageNo - FirstPageNo + 1);
    // A background run's window is made and freed by FilterPages on the main
    // thread; this thread does not touch it.
    if (!Thread) OpenProgressForm(this, Total);
    OpenDocument();
    // Everything after OpenDocument that fails makes it a failed run.
    std::exception_ptr Error;
    try {
      for (int N = FirstPageNo; N <= LastPageNo; ++N) {
        if (N != FirstPageNo) AdvancePage();
        TRLGraphicSurface* Page = PageStore ? PageStore->Pages(N - 1) : nullptr;
        if (!Page) {
          // A page that exists but cannot be read back would otherwise give a
          // silently shorter output.
          if (PageStore && N - 1 < PageStore->PageCount()) {
            throw ERLError(PageStore->LastError().empty()
                               ? RLMsg(TRLMsg::PageNotRead, N)
                               : RLMsg(TRLMsg::PageNotReadBecause, N, PageStore->LastError()));
          }
          break;
        }
        if (PreparesPages())
          WritePrepared(PreparePage(*Page, N));
        else
          WritePage(Page);
        if (Thread) {
          Thread->Done = N - FirstPageNo + 1;
          // What the progress step does on the main thread: the application
          // quitting ends the run.
          if (ApplicationTerminating()) throw ERLAbort();
        } else if (ProgressForm) {
          ProgressForm->StepProgress();
        }
        if (const auto& Progress = Thread ? Thread->OnProgress : OnProgress) Progress(N - FirstPageNo + 1, Total);
        if (Canceled) break;
      }
    } catch (...) {
      Error = std::current_exception();
    }
    EndDocument(Error);
  } catch (...) {
    FreeProgressForm();
    Detach();
    throw;
  }
  FreeProgressForm();
  Detach();
}

void TRLCustomFilter::EndDocument(std::exception_ptr Error) {
  if (!Error) {
    try {
      CloseDocument();
      return;
    } catch (...) {
      Error = std::current_exception();
    }
  }
  AbortKeepingError();
  std::rethrow_exception(Error);
}

void TRLCustomFilter::AbortKeepingError() noexcept {
  try {
    AbortDocument();
  } catch (...) {
    // The run's own error is the one to report.
  }
}

std::string FileExtension(const std::string& FileName) {
  const size_t Slash = FileName.find_last_of('/');
  const size_t Base = Slash == std::string::npos ? 0 : Slash + 1;
  const size_t Dot = FileName.find_last_of('.');
  if (Dot == std::string::npos || Dot <= Base) return {};
  return FileName.substr(Dot);
}

TRLCustomSaveFilter* SaveFilterByFileExt(const std::string& FileName) {
  const std::string Ext = FileExtension(FileName);
  // "name." has no extension either; it must not match a filter without one.
  if (Ext.size() <= 1) return nullptr;
  const QString Wanted = WithLeadingDot(Ext);
  for (TRLCustomFilter* Filter : ActiveFilters()) {
    auto* Save = dynamic_cast<TRLCustomSaveFilter*>(Filter);
    if (!Save || Save->DefaultExt.empty()) continue;
    if (WithLeadingDot(Save->DefaultExt).compare(Wanted, Qt::CaseInsensitive) == 0) return Save;
  }
  return nullptr;
}

void WaitForBackgroundRuns() {
  WaitForRuns([](TFilterThread*) { return true; });
}

int BackgroundRunCount() { return static_cast<int>(BackgroundThreads().size()); }

void SetBackgroundErrorHandler(std::function<void(const QString& Message)> Handler) {
  BackgroundErrorHandler() = std::move(Handler);
}

TFilterThread::TFilterThread(TRLCustomFilter* Filter, std::unique_ptr<TRLStorageLease> Lease)
    : Filter(Filter), Lease(std::move(Lease)) {}

void TFilterThread::ShowProgress() {
  const int Now = Done;
  if (Filter->ProgressForm) Filter->ProgressForm->SetPosition(Now);
  if (Watch.Progress) Watch.Progress(Now, Total);
}

void TFilterThread::run() {
  Lease->Enter();
  try {
    Filter->ProcessPages(this);
    Outcome = Filter->Canceled ? TRLRunEnd::reCanceled : TRLRunEnd::reCompleted;
  } catch (const ERLAbort&) {
    // The user or the application ended the run: nothing to report.
    Outcome = TRLRunEnd::reAborted;
  } catch (const std::exception& E) {
    Outcome = TRLRunEnd::reFailed;
    ErrorMessage = MessageText(E.what());
    if (ErrorMessage.isEmpty()) ErrorMessage = RLMsgQ(TRLMsg::UnknownError);
  } catch (...) {
    Outcome = TRLRunEnd::reFailed;
    ErrorMessage = RLMsgQ(TRLMsg::UnknownError);
  }
  // What the run did comes before what the main thread does once it has ended
  // (a ThreadSanitizer build does not see QThread's own ordering).
  HappensBefore(this);
}

QString ManySheetsNotice(const TRLCustomSaveFilter* Filter, int Pages) {
  if (!Filter || Filter->MaxSheetPages() <= 0 || Pages <= kManySheetPages) return {};
  return RLMsgQ(TRLMsg::ManySheets, QLocale().toString(Pages));
}

}  // namespace folha
