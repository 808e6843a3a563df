// SPDX-License-Identifier: GPL-3.0-or-later
// The report engine on small templates of its own: cancel from the progress
// window, failures during preparation, the page store's lifetime, and a band
// that can never fit.
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/RLQuery.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "report/RLReport.h"
#include "widgets/RLReportProgress.h"
#include "tests/app/AppTestUtil.h"
#include "tests/report/SmallReport.h"

namespace folha::test {
namespace {

// Adds each comparison as 0 or 1. As the detail band holds a single text, the result equals the
// number of rows printed on a page without other bands.
int TextCount(TRLGraphicSurface* Page) {
  int N = 0;
  for (int I = 0; I < Page->ObjectCount(); ++I) N += Page->Objects(I)->Kind() == TRLObjectKind::Text;
  return N;
}

class Engine : public ::testing::Test {
protected:
  // The language is a process-wide setting, so it is set again before each test instead of relying
  // on what the previous one left.
  void SetUp() override { SetRLLanguage(TRLLanguage::Portuguese); }
};

TEST_F(Engine, CancelButtonStopsAfterTheCurrentRowAndKeepsThePages) {
  TSmallReport R(200);
  QString Caption, Line;
  int Max = -1, Value = -1;
  bool Visible = false;
  R.Report.OnProgress = [&](int Row, int, int) {
    auto* P = dynamic_cast<TfrmRLReportProgress*>(R.Report.ProgressForm());
    ASSERT_NE(P, nullptr);
    if (Row == 100) {
      Caption = P->windowTitle();
      Line = P->Line()->text();
      Max = P->ProgressBar()->maximum();
      Value = P->ProgressBar()->value();
      Visible = P->isVisible();
      P->CancelButton()->click();
    }
  };
  EXPECT_FALSE(R.Report.Prepare());
  EXPECT_TRUE(R.Report.Canceled());
  EXPECT_EQ(R.Report.State(), rsIdle);
  EXPECT_EQ(R.Report.ProgressForm(), nullptr);  // closed and freed
  EXPECT_TRUE(Visible);
  EXPECT_EQ(Caption, QString::fromUtf8("Preparando o relatório..."));
  EXPECT_EQ(Line, QString::fromUtf8("Página 2"));  // 90 rows fill the first page
  EXPECT_EQ(Max, 200);
  EXPECT_EQ(Value, 100);
  // The page under construction is still closed and stored.
  TRLGraphicStorage* Store = R.Report.Storage();
  ASSERT_EQ(Store->PageCount(), 2);
  EXPECT_EQ(TextCount(Store->Pages(0)), 90);
  EXPECT_EQ(TextCount(Store->Pages(1)), 10);
}

// A person's click arrives through the event loop, which a preparation does not
// visit after every line; it still stops the run within a frame of the click.
TEST_F(Engine, ClickQueuedOnCancelStopsTheRunWithinAFrame) {
  TSmallReport R(300);
  int LastRow = 0;
  R.Report.OnProgress = [&](int Row, int, int) {
    LastRow = Row;
    if (Row != 100) return;
    QPushButton* Cancel = dynamic_cast<TfrmRLReportProgress*>(R.Report.ProgressForm())->CancelButton();
    QMetaObject::invokeMethod(Cancel, [Cancel] { Cancel->click(); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // more than a frame passes
  };
  EXPECT_FALSE(R.Report.Prepare());
  EXPECT_TRUE(R.Report.Canceled());
  EXPECT_EQ(LastRow, 101);  // the next line's turn took the events
}

// A data text looks its field up once for a run, and still follows a change of
// field or of query from one run to the next and within a run.
TEST_F(Engine, DataTextFollowsItsFieldAndQueryAcrossAndWithinRuns) {
  TSmallReport R(3);
  R.Report.Batch = true;
  R.Query.SQL = {"select CODIGO, NOME from acadprod", "order by CODIGO"};
  R.Query.AddField("NOME", TFieldKind::fkString, 60);
  TQuery Other;
  Other.DatabaseName = "VARKOSA";
  Other.AliasFile = R.Db.AliasFile;
  Other.SQL = {"select CODIGO, NOME from acadprod", "order by CODIGO desc"};
  Other.AddField("CODIGO", TFieldKind::fkString, 20);
  Other.AddField("NOME", TFieldKind::fkString, 60);
  Other.Open();
  auto Run = [&] {
    R.Query.Close();
    std::vector<std::string> Texts;
    if (!R.Report.Prepare()) return Texts;
    TRLGraphicSurface* Page = R.Report.Storage()->Pages(0);
    for (int I = 0; I < Page->ObjectCount(); ++I)
      if (auto* T = ObjectAs<TRLTextObject>(Page->Objects(I))) Texts.push_back(T->FText);
    return Texts;
  };
  using TTexts = std::vector<std::string>;
  EXPECT_EQ(Run(), (TTexts{"P0001", "P0002", "P0003"}));
  R.Code->DataField = "nome";  // names are matched without case
  EXPECT_EQ(Run(), (TTexts{"Produto 0001", "Produto 0002", "Produto 0003"}));
  R.Code->DataField = "CODIGO";
  R.Report.OnProgress = [&](int Row, int, int) {
    if (Row == 1) R.Code->DataSource = &Other;  // at its first row, P0003
    if (Row == 2) R.Code->DataField = "NOME";
  };
  EXPECT_EQ(Run(), (TTexts{"P0001", "P0003", "Produto 0003"}));
}

// The progress window and the error text in each of the pack's languages.
TEST_F(Engine, ProgressWindowAndErrorTextsInEachLanguage) {
  struct TCase {
    TRLLanguage Language;
    const char *Caption, *Wait, *PageLine, *Cancel, *Error;
  };
  const TCase Cases[] = {
      {TRLLanguage::Portuguese, "Preparando o relatório...", "Aguarde...", "Página 3", "Cancelar",
       "Erro durante a preparação do relatório"},
      {TRLLanguage::English, "Preparing report...", "Wait...", "Page 3", "Cancel",
       "Error while preparing report"},
      {TRLLanguage::French, "Préparation du rapport...", "Patientez...", "Page 3", "Annulé",
       "Erreur durant la prépartaion du rapport"},
      {TRLLanguage::Spanish, "Preparación del informe...", "Espera...", "Página 3", "Cancelar",
       "Un error ocurrió mientras se preparaba el informe"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Caption);
    SetRLLanguage(C.Language);
    TfrmRLReportProgress P;
    EXPECT_EQ(P.windowTitle(), QString::fromUtf8(C.Caption));
    EXPECT_EQ(P.Line()->text(), QString::fromUtf8(C.Wait));
    EXPECT_EQ(P.CancelButton()->text(), QString::fromUtf8(C.Cancel));
    P.SetPage(3);
    EXPECT_EQ(P.Line()->text(), QString::fromUtf8(C.PageLine));

    TSmallReport R(1);
    R.Report.Batch = true;
    R.Code->BeforePrint = [](const TRLPrintContext&, std::string&, bool&) { throw ERLError("x"); };
    EXPECT_FALSE(R.Report.Prepare());
    EXPECT_EQ(R.Report.LastError(), std::string("RLReport1: ") + C.Error + "\nx");
  }
  SetRLLanguage(TRLLanguage::Portuguese);
}

TEST_F(Engine, FailureIsReportedWithTheReportNameAndKeepsStoredPages) {
  for (bool Batch : {true, false}) {
    SCOPED_TRACE(Batch ? "batch" : "window");
    TSmallReport R(200);
    R.Report.Batch = Batch;
    R.Report.ShowProgress = false;
    int Rows = 0;
    R.Code->BeforePrint = [&](const TRLPrintContext&, std::string&, bool&) {
      if (++Rows == 100) throw ERLError("disco cheio");
    };
    QString BoxText;
    int Boxes = 0;
    QTimer Closer;
    Closer.setInterval(10);
    QObject::connect(&Closer, &QTimer::timeout, [&] {
      if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++Boxes;
        BoxText = Box->text();
        Box->button(QMessageBox::Ok)->click();
      }
    });
    Closer.start();
    EXPECT_FALSE(R.Report.Prepare());
    Closer.stop();
    const std::string Expected = "RLReport1: Erro durante a preparação do relatório\ndisco cheio";
    EXPECT_EQ(R.Report.LastError(), Expected);
    EXPECT_EQ(R.Report.State(), rsIdle);
    EXPECT_EQ(Boxes, Batch ? 0 : 1);
    if (!Batch) {
      EXPECT_EQ(BoxText.toStdString(), Expected);
    }
    // The first page (up to 1104) was complete before the failure; the half-built
    // second one is not stored.
    EXPECT_EQ(R.Report.Storage()->PageCount(), 1);
    // The next run starts afresh.
    R.Code->BeforePrint = nullptr;
    EXPECT_TRUE(R.Report.Prepare());
    EXPECT_EQ(R.Report.LastError(), "");
    EXPECT_EQ(R.Report.Storage()->PageCount(), 3);
  }
}

TEST_F(Engine, StoreOutlivesTheReportWhileAnotherUserHoldsIt) {
  struct TUser : TRLStorageUser {
    void StorageDestroyed(TRLGraphicStorage*) override { Destroyed = true; }
    bool Destroyed = false;
  } User;
  // Declared outside the block, like User, because the store and the name of its file are still
  // needed after the report is destroyed.
  TRLGraphicStorage* Store = nullptr;
  std::string TempFile;
  {
    TSmallReport R(3);
    R.Report.Batch = true;
    ASSERT_TRUE(R.Report.Prepare());
    Store = R.Report.Storage();
    // This second user is what keeps the store alive when the report goes at the end of the block.
    Store->AddReference(&User);
    // The name is copied while the store exists, since the last check needs it after the store has
    // been freed.
    TempFile = Store->TempFileName();
    ASSERT_FALSE(TempFile.empty());
  }
  // The report is gone; the store and its pages are not.
  EXPECT_FALSE(User.Destroyed);
  ASSERT_EQ(Store->PageCount(), 1);
  EXPECT_EQ(TextCount(Store->Pages(0)), 3);
  const auto Names = TempFileNames();
  EXPECT_NE(std::find(Names.begin(), Names.end(), TempFile), Names.end());
  // The last user leaving frees it and its temporary file.
  Store->RemoveReference(&User);
  // Store is a dangling pointer from here on. The directory is listed again because the earlier
  // list is only a snapshot.
  const auto After = TempFileNames();
  EXPECT_EQ(std::find(After.begin(), After.end(), TempFile), After.end());
}

TEST_F(Engine, BandTallerThanThePageGetsAPageOfItsOwn) {
  // A band that never fits must not start new pages forever.
  TSmallReport R(3, 2000);
  // Batch mode keeps a failure from opening a message box that nothing here would close.
  R.Report.Batch = true;
  ASSERT_TRUE(R.Report.Prepare());
  // At 2000 high, a band exceeds the 1085 available even on an empty page, so each of the three
  // rows takes one page and no blank ones come between.
  EXPECT_EQ(R.Report.Storage()->PageCount(), 3);
  EXPECT_EQ(R.Report.Storage()->LastPageNumber(), 3);
}

// After the last row the query's fields still hold that row; a data text printed
// past the end (here in the summary) must show nothing.
TEST_F(Engine, DataTextAtEndOfDataIsEmpty) {
  TSmallReport R(3);
  R.Report.Batch = true;
  auto* Summary = new TRLBand(&R.Report, "Summary", btSummary);
  Summary->SetBounds(19, 40, 756, 12);
  auto* Last = new TRLDBText(Summary, "Last");
  Last->SetBounds(200, 0, 100, 12);
  Last->DataField = "CODIGO";
  ASSERT_TRUE(R.Report.Prepare());
  TRLGraphicSurface* Page = R.Report.Storage()->Pages(0);
  std::vector<std::string> Texts;
  for (int I = 0; I < Page->ObjectCount(); ++I)
    if (auto* T = ObjectAs<TRLTextObject>(Page->Objects(I))) Texts.push_back(T->FText);
  // The fourth entry is the summary's text: it is still recorded, but empty. A repeated P0003
  // would mean that it had read the last row again.
  EXPECT_EQ(Texts, (std::vector<std::string>{"P0001", "P0002", "P0003", ""}));
}

TEST_F(Engine, ClearedPrintFlagRecordsNothing) {
  TSmallReport R(2);
  R.Report.Batch = true;
  R.Code->BeforePrint = [](const TRLPrintContext&, std::string& Text, bool& PrintIt) {
    PrintIt = Text != "P0001";
  };
  ASSERT_TRUE(R.Report.Prepare());
  TRLGraphicSurface* Page = R.Report.Storage()->Pages(0);
  ASSERT_EQ(TextCount(Page), 1);
  for (int I = 0; I < Page->ObjectCount(); ++I)
    if (auto* T = ObjectAs<TRLTextObject>(Page->Objects(I))) {
      EXPECT_EQ(T->FText, "P0002");
    }
}

}  // namespace
}  // namespace folha::test

namespace folha::test {
namespace {

// The date and time block in the system's format, the time without its zone and
// without the brackets or comma that set the zone apart (Spanish wrote "(t)").
TEST_F(Engine, DateAndTimeBlockOfEachLanguageIsClean) {
  struct TCase {
    QLocale Locale;
    const char *Date, *Time;
  };
  const TCase Cases[] = {
      {QLocale(QLocale::Portuguese, QLocale::Brazil), "02/01/2026", "17:50:25"},
      {QLocale(QLocale::English, QLocale::UnitedStates), "1/2/26", "5:50:25 PM"},
      {QLocale(QLocale::French, QLocale::France), "02/01/2026", "17:50:25"},
      {QLocale(QLocale::Spanish, QLocale::Spain), "2/1/26", "17:50:25"},
      {QLocale(QLocale::Belarusian, QLocale::Belarus), "2.01.26", "17:50:25"},
      {QLocale(QLocale::Chinese, QLocale::China), "2026/1/2", "17:50:25"},
  };
  // A default-constructed QLocale copies the current default, which is put back after the loop so
  // later tests are not affected.
  const QLocale Saved;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Locale.name().toStdString());
    QLocale::setDefault(C.Locale);
    TSmallReport R(1);
    R.Report.Batch = true;
    // The values are chosen to tell formats apart: 2 January shows whether day or month comes
    // first, and 17:50 becomes 5:50 PM on a 12-hour clock.
    R.Report.Clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(17, 50, 25)); };
    auto* Summary = new TRLBand(&R.Report, "Summary", btSummary);
    Summary->SetBounds(19, 40, 756, 12);
    // Date and time are separate objects side by side in the summary, created in the order in
    // which the check below expects their texts.
    for (TRLInfoType Info : {itDate, itHour}) {
      auto* I = new TRLSystemInfo(Summary, Info == itDate ? "Date" : "Hour");
      I->SetBounds(Info == itDate ? 200 : 400, 0, 100, 12);
      I->Info = Info;
    }
    ASSERT_TRUE(R.Report.Prepare());
    TRLGraphicSurface* Page = R.Report.Storage()->Pages(0);
    std::vector<std::string> Texts;
    for (int I = 0; I < Page->ObjectCount(); ++I)
      if (auto* T = ObjectAs<TRLTextObject>(Page->Objects(I))) Texts.push_back(T->FText);
    // The single row's code comes first because the detail band prints before the summary.
    EXPECT_EQ(Texts, (std::vector<std::string>{"P0001", C.Date, C.Time}));
  }
  QLocale::setDefault(Saved);
}

}  // namespace
}  // namespace folha::test
