// SPDX-License-Identifier: GPL-3.0-or-later
// The preview of a report whose page count is known before layout: the window
// opens on the first page made while the rest are laid out behind it. Each test
// acts from the report's row hook, which runs on the window's thread between
// rows, so "while preparing" is a fact of the run, not of timing.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "HangGuard.h"
#include "db/RLQuery.h"
#include "filters/RLOrderedPool.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaObjects.h"
#include "report/RLReport.h"
#include "tests/preview/PreviewTestUtil.h"
#include "tests/report/SmallReport.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewView.h"
#include "widgets/RLSaveDialog.h"
#include "widgets/RLThumbnailPanel.h"

namespace folha {
namespace {

// 6,000 rows make 67 pages, far more than the run has in flight when the
// window opens.
class TProgressiveReport : public test::TSmallReport {
public:
  TProgressiveReport() : TSmallReport(6000) {}
  // The pages of a run laid out on this thread alone, as a report without a
  // known count is.
  int SerialPageCount() {
    EXPECT_TRUE(Report.Prepare());
    return Report.Storage()->PageCount();
  }
  // Runs Act once, from the first row after the preview window opened.
  void WhenOpen(std::function<void(TRLPreviewForm*)> Act) {
    Report.OnProgress = [this, Act, Done = false](int, int, int) mutable {
      auto* F = qobject_cast<TRLPreviewForm*>(QApplication::activeModalWidget());
      if (Done || !F) return;
      Done = true;
      EXPECT_EQ(Report.ProgressForm(), nullptr) << "the status line takes the progress window's place";
      Act(F);
    };
  }
};

class Progressive : public ::testing::Test {
protected:
  void SetUp() override {
    SetRLLanguage(TRLLanguage::Portuguese);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
  }
};

// "1 de N" at once, the progress in the status line, and the last page, asked
// for while it is not made, shown as coming and then drawn once it is.
TEST_F(Progressive, CountShowsAtOnceAndAPageNotMadeIsWaitedFor) {
  TProgressiveReport R;
  const int Total = R.SerialPageCount();
  ASSERT_EQ(Total, 67);
  TRLGraphicStorage* Store = R.Report.Storage();
  int MadeAtOpen = -1, IndexAsked = -1;
  QString CountText, StatusText;
  bool Coming = false, ThumbPending = false, FirstThumbPending = true, Painted = false;
  R.WhenOpen([&](TRLPreviewForm* F) {
    MadeAtOpen = Store->PageCount();
    CountText = F->PageCountLabel->text();
    StatusText = F->PreparationLabel->text();
    F->LastPage();
    IndexAsked = F->PageIndex();
    // Drawn into a pixmap: a repaint waits for the X server's expose, which
    // may not have come yet.
    F->View()->grab();
    Coming = F->View()->CachedPage(Total - 1, F->View()->devicePixelRatioF()) == nullptr;
    F->SetThumbnails(true);
    ThumbPending = F->ThumbnailPanel->Pending(Total - 1);
    FirstThumbPending = F->ThumbnailPanel->Pending(0);
    // Once the preparation is over, the page asked for is there.
    auto* Poll = new QTimer(F);
    QObject::connect(Poll, &QTimer::timeout, F, [&, F, Poll] {
      if (F->Preparing()) return;
      Poll->stop();
      F->View()->grab();
      Painted = F->View()->CachedPage(Total - 1, F->View()->devicePixelRatioF()) != nullptr &&
                !F->ThumbnailPanel->Pending(Total - 1) && F->PageIndex() == Total - 1;
      F->accept();
    });
    Poll->start(5);
  });
  test::THangGuard Guard("a progressive preview");
  EXPECT_TRUE(PreviewReport(R.Report));
  ASSERT_GE(MadeAtOpen, 1);
  EXPECT_LT(MadeAtOpen, Total) << "the window opened before the preparation ended";
  EXPECT_EQ(CountText, QStringLiteral(" de 67 "));
  EXPECT_EQ(StatusText, QString::fromUtf8("Preparando o relatório: página %1 de 67").arg(MadeAtOpen));
  EXPECT_EQ(IndexAsked, Total - 1);
  EXPECT_TRUE(Coming);
  EXPECT_TRUE(ThumbPending);
  EXPECT_FALSE(FirstThumbPending);
  EXPECT_TRUE(Painted);
  EXPECT_EQ(Store->PageCount(), Total);
  EXPECT_EQ(Store->ExpectedPageCount(), Total);
}

// Cancel in the status line ends as the progress window's cancel does: no
// preview, Preview false, the pages made so far kept; closing the window stops
// the preparation as well, but the preview was shown. Either way the workers
// are gone and the store is the report's again.
TEST_F(Progressive, CancelAndCloseStopThePreparation) {
  struct TCase {
    const char* Name;
    bool Close;
    bool Result;
  };
  for (const TCase& C : {TCase{"cancel in the status line", false, false}, TCase{"closing the window", true, true}}) {
    SCOPED_TRACE(C.Name);
    TProgressiveReport R;
    TRLGraphicStorage* Store = R.Report.Storage();
    bool Waits = false;
    R.WhenOpen([&](TRLPreviewForm* F) {
      Waits = !LivePoolWaits().empty();
      if (C.Close) F->reject();
      else F->PreparationCancel->click();
    });
    test::THangGuard Guard(std::string("stopping a progressive preview by ") + C.Name);
    EXPECT_EQ(PreviewReport(R.Report), C.Result);
    EXPECT_TRUE(Waits) << "the workers were running";
    EXPECT_TRUE(R.Report.Canceled());
    EXPECT_EQ(R.Report.State(), rsIdle);
    EXPECT_EQ(LivePoolWaits(), "");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const int Kept = Store->PageCount();
    EXPECT_GE(Kept, 1);
    EXPECT_LT(Kept, 67);
    EXPECT_EQ(Store->ExpectedPageCount(), Kept);
    ASSERT_NE(Store->Pages(Kept - 1), nullptr);
    // The report runs again on its store.
    R.Report.OnProgress = nullptr;
    EXPECT_EQ(R.SerialPageCount(), 67);
  }
}

// Save pressed while the pages are still coming waits for them, then saves
// the same bytes a preparation on one thread stores.
TEST_F(Progressive, SaveWaitsForThePreparationAndWritesTheSerialBytes) {
  QTemporaryDir Dir;
  const std::string Serial = (Dir.path() + "/serial.rpf").toStdString();
  const std::string Saved = (Dir.path() + "/saved.rpf").toStdString();
  TProgressiveReport R;
  SetCurrentGroupId(0);
  R.SerialPageCount();
  R.Report.Storage()->SaveToFile(Serial);

  QString Waiting;
  bool DialogDuringPreparation = false;
  R.WhenOpen([&](TRLPreviewForm* F) {
    F->ActSave->trigger();
    Waiting = F->StatusBar->currentMessage();
    test::WhenModal<TRLSaveDialog>([&, F](TRLSaveDialog* D) {
      DialogDuringPreparation = F->Preparing();
      D->FileNameEdit->setText(QString::fromStdString(Saved));
      D->FormatCombo->setCurrentIndex(0);
      D->SaveButton->click();
      QTimer::singleShot(0, F, [F] { F->accept(); });
    });
  });
  SetCurrentGroupId(0);
  test::THangGuard Guard("a save asked for during a progressive preview");
  EXPECT_TRUE(PreviewReport(R.Report));
  EXPECT_EQ(Waiting, QString::fromUtf8("Salvar: aguardando o fim da preparação do relatório"));
  EXPECT_FALSE(DialogDuringPreparation);
  const std::string Bytes = test::ReadFile(Saved);
  EXPECT_GT(Bytes.size(), 100000u);
  EXPECT_TRUE(Bytes == test::ReadFile(Serial)) << "the saved report differs from the serial run's";
}

// A row that fails to print on a worker is told in the error box the serial
// run shows for it, and there is no preview left: as a failed preparation.
TEST_F(Progressive, AFailureOnAWorkerIsToldAsTheSerialRunTellsIt) {
  TProgressiveReport R;
  R.Code->BeforePrint = [](const TRLPrintContext&, std::string& Text, bool&) {
    if (Text == "P5000") throw ERLError("the row P5000 cannot be printed");
  };
  auto BoxText = [] {
    auto Text = std::make_shared<QString>();
    test::WhenModal<QMessageBox>([Text](QMessageBox* Box) {
      *Text = Box->text();
      Box->buttons().first()->click();
    });
    return Text;
  };
  const auto Serial = BoxText();
  EXPECT_FALSE(R.Report.Prepare());
  bool Opened = false;
  R.WhenOpen([&](TRLPreviewForm*) { Opened = true; });
  const auto Progressive = BoxText();
  test::THangGuard Guard("a progressive preview whose row fails");
  EXPECT_FALSE(PreviewReport(R.Report));
  EXPECT_TRUE(Opened) << "the window opened before the failing row was laid out";
  EXPECT_EQ(*Serial,
            QString::fromUtf8("RLReport1: Erro durante a preparação do relatório\nthe row P5000 cannot be printed"));
  EXPECT_EQ(*Progressive, *Serial);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(LivePoolWaits(), "");
}

}  // namespace
}  // namespace folha
