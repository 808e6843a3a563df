// SPDX-License-Identifier: GPL-3.0-or-later
// The filter run protocol, driven over a real page store by a filter that
// records the calls it receives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <future>
#include <map>

#include "widgets/RLFeedBack.h"
#include "widgets/RLWindows.h"
#include "filters/RLFilters.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"

namespace folha {
namespace {

const int kOwner = 0;  // owner token of test-owned stores

// The progress window a run shows, as the window library makes it.
TfrmRLFeedBack* Window(const TRLCustomFilter& F) { return dynamic_cast<TfrmRLFeedBack*>(F.ProgressForm); }

// Pages carry one text object "pN" so a call log shows which page was written.
void AddPages(TRLGraphicStorage& Store, int Count) {
  for (int I = 1; I <= Count; ++I) {
    auto Page = std::make_unique<TRLGraphicSurface>();
    Page->FWidth = 794;
    Page->FHeight = 1123;
    auto* Text = &Page->Add(std::make_unique<TRLTextObject>());
    Text->FText = "p" + std::to_string(I);
    Store.Add(std::move(Page));
  }
}

template <class Base>
class TRecorder : public Base {
public:
  std::vector<std::string> Calls;
  int ThrowOnPage = 0;      // WritePage of this page number (1-based) throws
  bool ThrowOnOpen = false;
  bool ThrowOnClose = false;
  bool ThrowOnAbort = false;
  std::function<void(int)> OnWrite;  // called with the page number being written
  std::vector<QThread*> WriteThreads;
  int PagesWritten = 0;

  void OpenDocument() override {
    Calls.push_back("Open");
    if (ThrowOnOpen) throw ERLError("cannot open");
  }
  ~TRecorder() override { this->WaitForBackgroundRun(); }
  void CloseDocument() override {
    Calls.push_back("Close");
    if (ThrowOnClose) throw ERLError("cannot close");
  }
  void AbortDocument() override {
    Calls.push_back("Abort");
    if (ThrowOnAbort) throw ERLError("cannot abort");
  }
  void AdvancePage() override { Calls.push_back("Adv"); }
  void WritePage(TRLGraphicSurface* Page) override {
    WriteThreads.push_back(QThread::currentThread());
    const auto* Text = static_cast<TRLTextObject*>(Page->Objects(0));
    Calls.push_back(Text->FText);
    const int Number = ++PagesWritten + this->FirstPageNo - 1;
    if (OnWrite) OnWrite(Number);
    if (Number == ThrowOnPage) throw ERLError("write failed on page " + std::to_string(Number));
  }
  std::string Log() const {
    std::string S;
    for (const auto& C : Calls) S += (S.empty() ? "" : " ") + C;
    return S;
  }
};
using TSaveRecorder = TRecorder<TRLCustomSaveFilter>;
using TPrintRecorder = TRecorder<TRLCustomPrintFilter>;

bool StoreAlive(const std::string& TempFile) {
  const auto Names = TempFileNames();
  return std::find(Names.begin(), Names.end(), TempFile) != Names.end();
}

TEST(FilterRun, PageRangesAndCallOrder) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);
  struct Case { int First, Last; const char* Log; };
  const Case Cases[] = {
      {1, -1, "Open p1 Adv p2 Adv p3 Close"},
      {0, -1, "Open p1 Adv p2 Adv p3 Close"},
      {-4, 2, "Open p1 Adv p2 Close"},
      {2, 99, "Open p2 Adv p3 Close"},
      {3, 3, "Open p3 Close"},
  };
  for (const auto& C : Cases) {
    TSaveRecorder F;
    F.ShowProgress = false;
    F.FilterPages(&Store, C.First, C.Last, false);
    EXPECT_EQ(F.Log(), C.Log) << "range " << C.First << ".." << C.Last;
    EXPECT_EQ(F.PageStore, nullptr);
    EXPECT_FALSE(F.Canceled);
  }
}

// A range that holds no page is refused before the writer opens anything, in
// the foreground and in the background alike, with the range and the count.
TEST(FilterRun, ARangeWithoutPagesIsAnErrorAndOpensNothing) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);
  struct Case { int First, Last; const char* Message; };
  const Case Cases[] = {
      {3, 2, "The page range 3 to 2 holds no page: the report has 3 pages"},
      {5, -1, "The page range 5 to the last holds no page: the report has 3 pages"},
      {4, 9, "The page range 4 to 9 holds no page: the report has 3 pages"},
      {0, 0, "The page range 1 to 0 holds no page: the report has 3 pages"},
  };
  for (const auto& C : Cases) {
    for (bool InBackground : {false, true}) {
      TSaveRecorder F;
      F.ShowProgress = false;
      try {
        F.FilterPages(&Store, C.First, C.Last, InBackground);
        ADD_FAILURE() << "no error for " << C.First << ".." << C.Last;
      } catch (const ERLError& E) {
        EXPECT_STREQ(E.what(), C.Message);
      }
      EXPECT_EQ(F.Log(), "");
      EXPECT_EQ(F.PageStore, nullptr);
      EXPECT_EQ(BackgroundRunCount(), 0);
    }
  }
  TRLGraphicStorage Empty(&kOwner);
  EXPECT_THROW(CheckPageRange(Empty.PageCount(), 1, -1), ERLError);
  EXPECT_NO_THROW(CheckPageRange(1, 1, -1));
}

TEST(FilterRun, ProgressWindowOnlyWhenAsked) {
  SetRLLanguage(TRLLanguage::Portuguese);
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);

  TSaveRecorder Quiet;
  Quiet.ShowProgress = false;
  bool SawWindow = false;
  Quiet.OnWrite = [&](int) {
    SawWindow = SawWindow || Quiet.ProgressForm ||
                !QApplication::topLevelWidgets().isEmpty();
  };
  Quiet.FilterPages(&Store, 1, -1, false);
  EXPECT_FALSE(SawWindow);

  // The bar counts the pages of the range; the caption tells saving from printing.
  auto Check = [&](auto& F, const char* Caption) {
    std::vector<int> Values;
    F.OnWrite = [&](int) {
      ASSERT_NE(Window(F), nullptr);
      EXPECT_TRUE(Window(F)->isVisible());
      EXPECT_EQ(Window(F)->windowTitle(), QString::fromUtf8(Caption));
      EXPECT_EQ(Window(F)->ProgressBar()->maximum(), 2);
      Values.push_back(Window(F)->ProgressBar()->value());
    };
    F.FilterPages(&Store, 2, -1, false);
    EXPECT_EQ(Values, (std::vector<int>{0, 1}));
    EXPECT_EQ(F.ProgressForm, nullptr);
  };
  TSaveRecorder Save;
  Check(Save, "Salvando o relatório...");
  TPrintRecorder Print;
  Check(Print, "Imprimindo o relatório...");
  QApplication::processEvents();
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
}

TEST(FilterRun, CancelDuringPageKeepsPagesUpToIt) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 5);
  TSaveRecorder F;
  // The click is queued: it is only seen when the progress step handles events,
  // as a user's click would be.
  F.OnWrite = [&](int Page) {
    if (Page == 3) QTimer::singleShot(0, Window(F)->CancelButton(), &QPushButton::click);
  };
  F.FilterPages(&Store, 1, -1, false);
  EXPECT_EQ(F.Log(), "Open p1 Adv p2 Adv p3 Close");
  EXPECT_TRUE(F.Canceled);
  EXPECT_EQ(F.ProgressForm, nullptr);
}

TEST(FilterRun, FailuresCloseDetachAndReachTheCaller) {
  // Owner-less stores free themselves (and their temporary file) when the
  // filter, their last user, lets go: that shows the filter detached.
  {
    auto* Store = new TRLGraphicStorage(nullptr);
    AddPages(*Store, 3);
    const std::string Temp = Store->TempFileName();
    TSaveRecorder F;
    F.ThrowOnPage = 2;
    try {
      F.FilterPages(Store, 1, -1, false);
      ADD_FAILURE() << "no exception";
    } catch (const ERLError& E) {
      EXPECT_STREQ(E.what(), "write failed on page 2");
    }
    EXPECT_EQ(F.Log(), "Open p1 Adv p2 Abort");
    EXPECT_EQ(F.PageStore, nullptr);
    EXPECT_EQ(F.ProgressForm, nullptr);
    EXPECT_FALSE(StoreAlive(Temp));
  }
  {
    auto* Store = new TRLGraphicStorage(nullptr);
    AddPages(*Store, 2);
    const std::string Temp = Store->TempFileName();
    TSaveRecorder F;
    F.ThrowOnOpen = true;
    EXPECT_THROW(F.FilterPages(Store, 1, -1, false), ERLError);
    EXPECT_EQ(F.Log(), "Open");  // never opened, so never closed
    EXPECT_EQ(F.PageStore, nullptr);
    EXPECT_FALSE(StoreAlive(Temp));
  }
}

// The writer learns the run's outcome from the call it gets, whatever the
// caller is doing: a run started while another error is handled still
// completes, a failing close is followed by the abort that frees what it
// holds, and an abort that fails does not hide the run's own error.
TEST(FilterRun, OutcomeReachesTheWriterByCloseOrAbort) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);
  struct Case {
    const char* Name;
    int ThrowOnPage;
    bool ThrowOnClose, ThrowOnAbort, InHandler;
    const char* Log;
    const char* Error;  // nullptr: the run succeeds
  };
  const Case Cases[] = {
      {"completed", 0, false, false, false, "Open p1 Adv p2 Adv p3 Close", nullptr},
      {"completed inside a handler", 0, false, false, true, "Open p1 Adv p2 Adv p3 Close", nullptr},
      {"failed inside a handler", 2, false, false, true, "Open p1 Adv p2 Abort", "write failed on page 2"},
      {"close fails", 0, true, false, false, "Open p1 Adv p2 Adv p3 Close Abort", "cannot close"},
      {"abort fails", 3, false, true, false, "Open p1 Adv p2 Adv p3 Abort", "write failed on page 3"},
  };
  for (const Case& C : Cases) {
    TSaveRecorder F;
    F.ShowProgress = false;
    F.ThrowOnPage = C.ThrowOnPage;
    F.ThrowOnClose = C.ThrowOnClose;
    F.ThrowOnAbort = C.ThrowOnAbort;
    std::string Error;
    auto Run = [&] {
      try {
        F.FilterPages(&Store, 1, -1, false);
      } catch (const ERLError& E) {
        Error = E.what();
      }
    };
    if (C.InHandler) {
      try {
        throw std::runtime_error("an earlier error");
      } catch (const std::exception&) {
        Run();
      }
    } else {
      Run();
    }
    EXPECT_EQ(F.Log(), C.Log) << C.Name;
    EXPECT_EQ(Error, C.Error ? C.Error : "") << C.Name;
    EXPECT_EQ(F.PageStore, nullptr) << C.Name;
  }
}

TEST(FilterRun, QuitDuringRunAborts) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 4);
  TSaveRecorder F;
  F.OnWrite = [](int Page) {
    if (Page == 2) QCoreApplication::quit();
  };
  bool Aborted = false;
  QTimer::singleShot(0, [&] {
    try {
      F.FilterPages(&Store, 1, -1, false);
    } catch (const ERLAbort&) {
      Aborted = true;
    }
  });
  QApplication::exec();
  SetApplicationTerminating(false);
  EXPECT_TRUE(Aborted);
  EXPECT_EQ(F.Log(), "Open p1 Adv p2 Abort");
}

TEST(FilterRun, UnreadablePageEndsRunWithErrorNamingIt) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 8);  // more than the cache holds: page 2 lives only on disk
  // Reading a page back pushes the store's pending writes to the file.
  ASSERT_NE(Store.Pages(0), nullptr);
  {
    // Each page record starts with the surface signature: spoil the second one.
    QFile File(QString::fromLocal8Bit(Store.TempFileName()));
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    const QByteArray Bytes = File.readAll();
    const qsizetype First = Bytes.indexOf("RLGraphicSurface3");
    const qsizetype Second = Bytes.indexOf("RLGraphicSurface3", First + 1);
    ASSERT_GT(Second, First);
    File.seek(Second);
    File.write("XXXXXXXX");
  }
  ASSERT_EQ(Store.Pages(1), nullptr) << "the damage did not reach the page";

  TSaveRecorder F;
  F.ShowProgress = false;
  try {
    F.FilterPages(&Store, 1, -1, false);
    ADD_FAILURE() << "no exception";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("Page 2 "), std::string::npos) << E.what();
  }
  EXPECT_EQ(F.Log(), "Open p1 Adv Abort");
  EXPECT_EQ(F.PageStore, nullptr);
}

// A background run's progress window is the main thread's: made there before
// the worker starts, shown and freed there. The worker only counts its pages:
// it writes every page while the main thread handles no event at all, and the
// window shows the count afterwards. The watch hears the progress and, once,
// the end, on the main thread.
TEST(FilterRun, BackgroundRunNeverWaitsForTheMainThread) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 4);
  QThread* Main = QThread::currentThread();
  TSaveRecorder F;
  std::vector<std::pair<int, int>> Progress;
  F.OnProgress = [&](int Done, int Total) { Progress.emplace_back(Done, Total); };
  std::promise<void> AllWritten;
  F.OnWrite = [&](int Page) {
    if (Page == 4) AllWritten.set_value();
  };
  std::vector<std::pair<int, QThread*>> Watched;
  std::vector<TRLRunEnd> Ends;
  F.BackgroundWatch.Progress = [&](int Done, int Total) {
    EXPECT_EQ(Total, 4);
    Watched.emplace_back(Done, QThread::currentThread());
  };
  F.BackgroundWatch.Ended = [&](const TRLRunEnd& E) {
    EXPECT_EQ(QThread::currentThread(), Main);
    Ends.push_back(E);
  };
  F.FilterPages(&Store, 1, -1, true);
  EXPECT_FALSE(F.BackgroundWatch.Progress) << "the run took the watch";
  ASSERT_NE(Window(F), nullptr);
  std::vector<std::pair<int, QThread*>> Bar;
  QObject::connect(Window(F)->ProgressBar(), &QProgressBar::valueChanged,
                   [&](int Value) { Bar.emplace_back(Value, QThread::currentThread()); });
  EXPECT_EQ(Window(F)->ProgressBar()->maximum(), 4);
  ASSERT_EQ(AllWritten.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready)
      << "the worker waited for the main thread";
  EXPECT_EQ(BackgroundRunCount(), 1);
  WaitForBackgroundRuns();
  EXPECT_EQ(BackgroundRunCount(), 0);

  EXPECT_EQ(F.Log(), "Open p1 Adv p2 Adv p3 Adv p4 Close");
  ASSERT_EQ(F.WriteThreads.size(), 4u);
  for (QThread* T : F.WriteThreads) EXPECT_NE(T, Main);
  ASSERT_FALSE(Bar.empty());
  EXPECT_EQ(Bar.back(), std::make_pair(4, Main));
  for (const auto& [Value, Thread] : Bar) EXPECT_EQ(Thread, Main);
  ASSERT_FALSE(Watched.empty());
  EXPECT_EQ(Watched.back(), std::make_pair(4, Main));
  for (const auto& [Done, Thread] : Watched) EXPECT_EQ(Thread, Main);
  ASSERT_EQ(Ends.size(), 1u);
  EXPECT_EQ(Ends[0].Kind, TRLRunEnd::reCompleted);
  EXPECT_EQ(Ends[0].PagesDone, 4);
  EXPECT_EQ(Ends[0].Total, 4);
  EXPECT_EQ(Progress, (std::vector<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  EXPECT_EQ(F.ProgressForm, nullptr);
  EXPECT_EQ(F.PageStore, nullptr);
}

// How a background run ended reaches the watch: cancelled after the page being
// written, ended by the application quitting (nothing made), failed with the
// writer's error.
TEST(FilterRun, BackgroundWatchHearsHowTheRunEnded) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 4);
  SetBackgroundErrorHandler([](const QString&) {});
  struct TCase {
    const char* Name;
    bool Cancel;  // cancel while page 2 is written
    bool Quit;    // the application is asked to quit while page 2 is written
    int ThrowOnPage;
    TRLRunEnd::TKind Kind;
    int PagesDone;
    const char* Log;
  };
  const TCase Cases[] = {
      {"cancelled", true, false, 0, TRLRunEnd::reCanceled, 2, "Open p1 Adv p2 Close"},
      {"quitting", false, true, 0, TRLRunEnd::reAborted, 2, "Open p1 Adv p2 Abort"},
      {"failed", false, false, 3, TRLRunEnd::reFailed, 2, "Open p1 Adv p2 Adv p3 Abort"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TSaveRecorder F;
    F.ShowProgress = false;
    F.ThrowOnPage = C.ThrowOnPage;
    F.OnWrite = [&](int Page) {
      if (C.Cancel && Page == 2) F.Canceled = true;
      if (C.Quit && Page == 2) SetApplicationTerminating(true);
    };
    std::vector<TRLRunEnd> Ends;
    F.BackgroundWatch.Ended = [&](const TRLRunEnd& E) { Ends.push_back(E); };
    F.FilterPages(&Store, 1, -1, true);
    WaitForBackgroundRuns();
    SetApplicationTerminating(false);
    ASSERT_EQ(Ends.size(), 1u);
    EXPECT_EQ(Ends[0].Kind, C.Kind);
    EXPECT_EQ(Ends[0].PagesDone, C.PagesDone);
    EXPECT_EQ(Ends[0].Total, 4);
    EXPECT_EQ(Ends[0].Error, C.ThrowOnPage ? QStringLiteral("write failed on page 3") : QString());
    EXPECT_EQ(F.Log(), C.Log);
  }
  SetBackgroundErrorHandler({});
}

TEST(FilterRun, BackgroundFailureIsReportedOnTheMainThread) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);
  std::vector<std::pair<QString, QThread*>> Reports;
  SetBackgroundErrorHandler([&](const QString& Message) {
    Reports.emplace_back(Message, QThread::currentThread());
  });
  TSaveRecorder F;
  F.ShowProgress = false;
  F.ThrowOnPage = 2;
  F.FilterPages(&Store, 1, -1, true);
  WaitForBackgroundRuns();
  SetBackgroundErrorHandler({});

  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0].first, QStringLiteral("write failed on page 2"));
  EXPECT_EQ(Reports[0].second, QThread::currentThread());
  EXPECT_EQ(F.Log(), "Open p1 Adv p2 Abort");
  EXPECT_EQ(F.PageStore, nullptr);
}

// While a background run goes on, its store is the run's: the store's own
// thread reads no page, starts no other run over it (refused before the
// writer opens anything) and the same writer starts no second run. When the
// run ends the store is back, and an owner-less store whose last user the
// filter was is freed here, not on the worker.
TEST(FilterRun, ABackgroundRunHoldsItsStoreUntilItEnds) {
  auto* Store = new TRLGraphicStorage(nullptr);
  AddPages(*Store, 3);
  const std::string Temp = Store->TempFileName();
  TSaveRecorder F;
  F.ShowProgress = false;
  std::promise<void> Writing, Checked;
  F.OnWrite = [&](int Page) {
    if (Page != 2) return;
    Writing.set_value();
    Checked.get_future().wait();
  };
  F.FilterPages(Store, 1, -1, true);
  Writing.get_future().wait();

  EXPECT_TRUE(Store->Leased());
  EXPECT_THROW(Store->Pages(0), ERLError);
  TSaveRecorder Other;
  Other.ShowProgress = false;
  for (bool InBackground : {false, true}) {
    try {
      Other.FilterPages(Store, 1, -1, InBackground);
      ADD_FAILURE() << "a second run over a leased store";
    } catch (const ERLError& E) {
      EXPECT_NE(std::string(E.what()).find("background run"), std::string::npos) << E.what();
    }
  }
  EXPECT_EQ(Other.Log(), "");
  EXPECT_EQ(Other.PageStore, nullptr);
  TRLGraphicStorage Second(&kOwner);
  AddPages(Second, 1);
  EXPECT_THROW(F.FilterPages(&Second, 1, -1, false), ERLError);
  Checked.set_value();

  WaitForBackgroundRuns();
  EXPECT_EQ(F.Log(), "Open p1 Adv p2 Adv p3 Close");
  EXPECT_EQ(F.PageStore, nullptr);
  // Freed with the run's end (the store aborts when freed off its own thread).
  EXPECT_FALSE(StoreAlive(Temp));
}

TEST(FilterRun, FreeingAFilterWaitsForItsBackgroundRun) {
  TRLGraphicStorage Store(&kOwner);
  AddPages(Store, 3);
  std::vector<int> Written;
  {
    TSaveRecorder F;
    F.OnWrite = [&](int Page) {
      QThread::msleep(20);
      Written.push_back(Page);
    };
    F.FilterPages(&Store, 1, -1, true);
  }  // freed while its run is still writing
  EXPECT_EQ(Written, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(BackgroundRunCount(), 0);
}

TEST(Filters, RegistryLookupAndNames) {
  const size_t Before = ActiveFilters().size();
  TSaveRecorder Pdf, Xls, SecondPdf;
  TPrintRecorder Printer;
  Pdf.DefaultExt = ".pdf";
  Xls.DefaultExt = "xls";  // a missing dot is added on both sides
  SecondPdf.DefaultExt = ".PDF";
  ASSERT_EQ(ActiveFilters().size(), Before + 4);
  EXPECT_EQ(ActiveFilters()[Before], &Pdf);
  EXPECT_EQ(ActiveFilters()[Before + 3], &Printer);

  const std::map<std::string, TRLCustomSaveFilter*> Cases = {
      {"report.pdf", &Pdf},  {"REPORT.PDF", &Pdf},  {"a.b/report.Pdf", &Pdf},
      {"sheet.xls", &Xls},   {"report", nullptr},   {"report.", nullptr},
      {"report.doc", nullptr}, {"dir.pdf/report", nullptr}, {"", nullptr},
      {".pdf", nullptr},     {"a/.pdf", nullptr},   {"a/..pdf", &Pdf}};
  for (const auto& [Name, Expected] : Cases)
    EXPECT_EQ(SaveFilterByFileExt(Name), Expected) << Name;

  {
    TSaveRecorder Gone;
    Gone.DefaultExt = ".txt";
  }
  EXPECT_EQ(SaveFilterByFileExt("a.txt"), nullptr);
  EXPECT_EQ(ActiveFilters().size(), Before + 4);

  Pdf.Name = QStringLiteral("RLPDFFilter1");
  Pdf.FDisplayName = QStringLiteral("Documento PDF");
  EXPECT_EQ(Pdf.EffectiveDisplayName(), QStringLiteral("Documento PDF"));
  Pdf.FDisplayName.clear();
  EXPECT_EQ(Pdf.EffectiveDisplayName(), QStringLiteral("RLPDFFilter1"));
}

}  // namespace
}  // namespace folha

int main(int argc, char** argv) {
  // Test discovery runs this without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  folha::InstallWindows();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
