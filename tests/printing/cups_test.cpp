// SPDX-License-Identifier: GPL-3.0-or-later
// Printing through a real print server: a private cupsd with a cups-pdf queue
// (cups_fixture.sh) that this program starts before the tests and stops after
// them. cups-pdf turns each job into a PDF through Ghostscript; its fonts are
// Type 3, so the checks here are page counts, page sizes and rendered pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <future>
#include <signal.h>
#include <unistd.h>

#include "HangGuard.h"
#include "PrintTestUtil.h"
#include "widgets/RLFeedBack.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLReportFile.h"
#include "printing/RLPrinters.h"
#include "printing/RLSpoolFilter.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPreviewTexts.h"
#include "widgets/RLPrintDialog.h"
#include "widgets/RLWindows.h"

using namespace folha;
using namespace folha::test;

namespace {

struct TCups {
  bool Up = false;
  bool CannotRun = false;  // no root: the tests skip
  QString Why;             // why the server is not there
  QString Dir, Queue, Out, PageLog, Ppd;
};
TCups& Cups() {
  static TCups C;
  return C;
}

// Without root this machine cannot run the server; anywhere else (missing
// packages too) a fixture that fails is a failure.
#define REQUIRE_CUPS()                                                    \
  if (!Cups().Up) {                                                       \
    if (Cups().CannotRun) GTEST_SKIP() << Cups().Why.toStdString();       \
    FAIL() << Cups().Why.toStdString();                                   \
  }

// The PDFs cups-pdf has written, ordered by job number.
QStringList OutputFiles() {
  QStringList Files = QDir(Cups().Out).entryList({QStringLiteral("*.pdf")}, QDir::Files);
  const QRegularExpression Job(QStringLiteral("job_(\\d+)"));
  std::sort(Files.begin(), Files.end(), [&](const QString& A, const QString& B) {
    return Job.match(A).captured(1).toInt() < Job.match(B).captured(1).toInt();
  });
  for (QString& F : Files) F = QDir(Cups().Out).filePath(F);
  return Files;
}

// Waits until the queue is idle and Count more PDFs than Before exist; returns the new ones.
QStringList WaitForOutput(const QStringList& Before, int Count) {
  QElapsedTimer T;
  T.start();
  QStringList New;
  while (T.elapsed() < 90000) {
    New.clear();
    for (const QString& F : OutputFiles())
      if (!Before.contains(F)) New.append(F);
    const QByteArray Pending = RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), Cups().Queue});
    if (New.size() >= Count && Pending.trimmed().isEmpty()) break;
    QTest::qWait(200);
  }
  return New;
}

// The "copies" attribute of the job that wrote File, from the job's control
// file in the server's spool (IPP encoding: tag 0x21, name length, "copies",
// value length 4, big-endian value). The server writes control files a little
// after the job has ended, so this waits for it.
int JobCopies(const QString& File) {
  const auto M = QRegularExpression(QStringLiteral("job_(\\d+)")).match(File);
  if (!M.hasMatch()) return -1;
  const QString Control =
      Cups().Dir + QStringLiteral("/spool/c%1").arg(M.captured(1).toInt(), 5, 10, QLatin1Char('0'));
  const QByteArray Key("\x21\x00\x06" "copies\x00\x04", 11);
  QElapsedTimer T;
  T.start();
  do {
    QFile C(Control);
    if (C.open(QIODevice::ReadOnly)) {
      const QByteArray Bytes = C.readAll();
      const int At = Bytes.indexOf(Key);
      if (At >= 0 && At + Key.size() + 4 <= Bytes.size()) {
        const auto* V = reinterpret_cast<const uchar*>(Bytes.constData() + At + Key.size());
        return (V[0] << 24) | (V[1] << 16) | (V[2] << 8) | V[3];
      }
    }
    QTest::qWait(200);
  } while (T.elapsed() < 60000);
  ADD_FAILURE() << "no copies attribute in " << Control.toStdString();
  return -1;
}

// The grey title block where the page puts it, on a sheet rendered at 96 dpi
// (page units and rendered pixels coincide). A4 sheets are portrait: the queue
// turns a landscape page a quarter to the left, its top-left corner to the
// sheet's bottom-left.
void ExpectTitleBlock(const QString& File, int Page, bool Landscape = false) {
  const QImage I = RenderPdfPage(File, Page, 96);
  ASSERT_FALSE(I.isNull()) << File.toStdString();
  auto Grey = [&](int X, int Y) {
    return Landscape ? qGray(I.pixel(Y, kA4Height - 1 - X)) : qGray(I.pixel(X, Y));
  };
  const TRect B = TitleBlock();
  const std::string Where = File.toStdString() + " page " + std::to_string(Page);
  EXPECT_NEAR(Grey((B.Left + B.Right) / 2, (B.Top + B.Bottom) / 2), 192, 10) << Where;
  EXPECT_NEAR(Grey(B.Left + 3, B.Top + 3), 192, 10) << Where;
  EXPECT_NEAR(Grey(B.Right - 3, B.Bottom - 3), 192, 10) << Where;
  EXPECT_GT(Grey(B.Left - 4, B.Top + 10), 240) << Where;
  EXPECT_GT(Grey(B.Left + 10, B.Bottom + 4), 240) << Where;
}

class CupsTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_CUPS();
    ASSERT_TRUE(RLPrinter().SetPrinterName(Cups().Queue));
    RLPrinter().SetCopies(1);
    SpoolFilter()->ShowProgress = false;
    Before = OutputFiles();
  }
  QStringList Before;
};

TEST_F(CupsTest, TheQueueIsTheOnlyPrinterSeen) {
  EXPECT_EQ(TRLPrinterWrapper::PrinterNames(), QStringList{Cups().Queue});
  EXPECT_EQ(RLPrinter().PrinterName(), Cups().Queue);
  const TRLPrinterMetrics M = RLPrinter().Metrics();
  EXPECT_GE(M.PPIX, 300);
  EXPECT_NEAR(M.PhysicalWidth, M.PPIX * 210.0 / 25.4, M.PPIX / 72.0);  // the queue's A4 is in whole points
  EXPECT_GT(M.OffsetLeft, 0);
}

TEST_F(CupsTest, ReportArrivesAsOneJobWithItsPagesAndTitleBlocks) {
  auto Store = MakeStore(3);
  PrintPages(Store.get(), nullptr, 1, -1, false);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 3);
  EXPECT_EQ(PdfPageSize(New[0]), QSize(595, 842));
  ExpectTitleBlock(New[0], 1);
  ExpectTitleBlock(New[0], 3);
}

TEST_F(CupsTest, OrientationChangesStartJobsWithoutEmptySheets) {
  const auto P = MetaOrientationPortrait, L = MetaOrientationLandscape;
  auto Store = MakeStore(4, {P, L, L, P});
  PrintPages(Store.get(), nullptr, 1, -1, false);
  const QStringList New = WaitForOutput(Before, 3);
  ASSERT_EQ(New.size(), 3);
  EXPECT_EQ(PdfPageCount(New[0]), 1);
  EXPECT_EQ(PdfPageCount(New[1]), 2);
  EXPECT_EQ(PdfPageCount(New[2]), 1);
  EXPECT_EQ(PdfPageSize(New[0]), QSize(595, 842));
  EXPECT_EQ(PdfPageSize(New[1]), QSize(595, 842));  // turned onto the A4 sheet
  ExpectTitleBlock(New[1], 2, true);
}

TEST_F(CupsTest, ARangeStartingOnAnotherPaperThanTheReportsSendsNoEmptyJob) {
  const auto P = MetaOrientationPortrait, L = MetaOrientationLandscape;
  auto Store = MakeStore(3, {P, L, L});  // the report's own paper is portrait
  PrintPages(Store.get(), nullptr, 2, 3, false);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 2);
  ExpectTitleBlock(New[0], 2, true);
}

TEST_F(CupsTest, PrintsInTheBackground) {
  auto Store = MakeStore(2);
  PrintPages(Store.get(), nullptr, 1, -1, true);
  WaitForBackgroundRuns();
  EXPECT_EQ(BackgroundRunCount(), 0);
  EXPECT_FALSE(RLPrinter().Printing());
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 2);
  ExpectTitleBlock(New[0], 2);
}

// Runs Fn on the print dialog once it comes up.
void WhenPrintDialog(std::function<void(TRLPrintDialog*)> Fn) {
  auto* Poll = new QTimer;
  QObject::connect(Poll, &QTimer::timeout, [=] {
    auto* D = qobject_cast<TRLPrintDialog*>(QApplication::activeModalWidget());
    if (!D) return;
    Poll->stop();
    Poll->deleteLater();
    Fn(D);
  });
  Poll->start(20);
}

// Fills the print dialog when it comes up, then confirms it.
void DriveNextPrintDialog(const QString& From, const QString& To, int Copies) {
  WhenPrintDialog([=](TRLPrintDialog* D) {
    D->FPrinters->setCurrentIndex(D->FPrinters->findData(Cups().Queue));
    D->FFromEdit->selectAll();
    QTest::keyClicks(D->FFromEdit, From);
    D->FToEdit->selectAll();
    QTest::keyClicks(D->FToEdit, To);
    D->FCopies->selectAll();
    QTest::keyClicks(D->FCopies, QString::number(Copies));
    QTest::mouseClick(D->FOkButton, Qt::LeftButton);
  });
}

TEST_F(CupsTest, PreviewPrintDialogPrintsAnIntervalWithCopies) {
  auto Store = MakeStore(5);
  SpoolFilter()->ShowProgress = true;  // as the preview prints: with its progress window
  TRLPreviewForm Preview(Store.get());
  Preview.show();
  DriveNextPrintDialog(QStringLiteral("2"), QStringLiteral("3"), 2);
  Preview.ActPrint->trigger();
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(JobCopies(New[0]), 2);
  // The queue makes the copies: pages 2 and 3, twice.
  EXPECT_EQ(PdfPageCount(New[0]), 4);
  ExpectTitleBlock(New[0], 4);
  EXPECT_EQ(RLPrinter().Copies(), 2);
  EXPECT_TRUE(Preview.isVisible());
  RLPrinter().SetCopies(1);
}

// Closing the preview while it prints in the background ends in bounded time,
// once the whole job is queued: Escape comes as the progress window shows a
// page, and the run waits after its first page until the close was asked for.
TEST_F(CupsTest, ClosingThePreviewDuringABackgroundPrintEndsOnceTheJobIsQueued) {
  auto Store = MakeStore(4);
  SpoolFilter()->ShowProgress = true;
  std::promise<void> Asked;
  const std::shared_future<void> MayGoOn = Asked.get_future().share();
  SpoolFilter()->OnProgress = [MayGoOn](int Done, int) {
    if (Done == 1) MayGoOn.wait();
  };
  bool Closing = false, OpenWhileRunning = false;
  THangGuard Guard("closing the preview during a background print");
  auto* Poll = new QTimer;
  QObject::connect(Poll, &QTimer::timeout, [&, Poll] {
    auto* F = qobject_cast<TRLPreviewForm*>(QApplication::activeModalWidget());
    if (!F) return;
    Poll->stop();
    Poll->deleteLater();
    WhenPrintDialog([](TRLPrintDialog* D) {
      D->FPrinters->setCurrentIndex(D->FPrinters->findData(Cups().Queue));
      D->FInBackground->setChecked(true);
      QTest::mouseClick(D->FOkButton, Qt::LeftButton);
    });
    F->ActPrint->trigger();
    auto* Progress = dynamic_cast<TfrmRLFeedBack*>(SpoolFilter()->ProgressForm);
    ASSERT_NE(Progress, nullptr);
    QObject::connect(Progress->ProgressBar(), &QProgressBar::valueChanged, F, [&, F] {
      if (std::exchange(Closing, true)) return;
      QTimer::singleShot(0, F, [&, F] {
        QTest::keyClick(F, Qt::Key_Escape);
        OpenWhileRunning = F->isVisible() && Store->Leased();
        Asked.set_value();
      });
    });
  });
  Poll->start(5);
  PreviewPages(Store.get());
  SpoolFilter()->OnProgress = {};
  PrintParams().PrintInBackground = false;
  EXPECT_TRUE(Closing);
  EXPECT_TRUE(OpenWhileRunning);
  EXPECT_FALSE(Store->Leased());
  EXPECT_EQ(BackgroundRunCount(), 0);
  EXPECT_EQ(SpoolFilter()->ProgressForm, nullptr);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 4);
  ExpectTitleBlock(New[0], 4);
}

TEST_F(CupsTest, PrintDialogNamesTheQueueByItsDescriptionAndLocationAsTheDefault) {
  int Code = -1;
  RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-p"), Cups().Queue, QStringLiteral("-D"),
                                      QString::fromUtf8("Impressora de relatórios"), QStringLiteral("-L"),
                                      QStringLiteral("Sala 2")}, &Code);
  ASSERT_EQ(Code, 0);
  PrintParams() = TRLPrintParams{};
  TRLPrintDialog D;
  const int At = D.FPrinters->findData(Cups().Queue);
  ASSERT_GE(At, 0);
  EXPECT_EQ(D.FPrinters->itemText(At),
            QString::fromUtf8("Impressora de relatórios [%1] — Sala 2 (padrão)").arg(Cups().Queue));
  EXPECT_TRUE(D.FPrinters->itemData(At, Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(D.Apply(), Cups().Queue);
}

TEST_F(CupsTest, CurrentPageChoicePrintsThePageThePreviewShows) {
  auto Store = MakeStore(5);
  TRLPreviewForm Preview(Store.get());
  Preview.show();
  Preview.GoToPage(2);
  // Qt's own PDF output of the same job has the texts that the queue's lacks.
  QTemporaryDir Work;
  const QString QtPdf = Work.filePath(QStringLiteral("atual.pdf"));
  RLPrinter().SetOutputFileName(QtPdf);
  WhenPrintDialog([](TRLPrintDialog* D) {
    EXPECT_EQ(D->FRangeCurrent->text(), QString::fromUtf8("Página atual (3)"));
    D->FRangeCurrent->click();
    QTest::mouseClick(D->FOkButton, Qt::LeftButton);
  });
  Preview.ActPrint->trigger();
  RLPrinter().SetOutputFileName(QString());
  EXPECT_EQ(PdfPageCount(QtPdf), 1);
  const QString Text = PdfText(QtPdf);
  EXPECT_TRUE(Text.contains(QString::fromUtf8("Página 3"))) << Text.toStdString();
  EXPECT_FALSE(Text.contains(QString::fromUtf8("Página 2")));
}

TEST_F(CupsTest, PrinterSetupShowsQtsPrintDialogForTheCurrentPrinter) {
  RLPrinter().SetCopies(3);
  QString Shown, Confirm, Title;
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    if (auto* D = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget())) {
      Shown = D->printer()->printerName();
      Title = D->windowTitle();
      // It only sets the printer up: its confirming button is no "Print".
      for (QDialogButtonBox* Box : D->findChildren<QDialogButtonBox*>())
        if (QPushButton* Ok = Box->button(QDialogButtonBox::Ok)) Confirm = Ok->text();
      D->accept();
    }
  });
  Poll.start(20);
  ExecutePrinterSetup(nullptr);
  Poll.stop();
  EXPECT_EQ(Shown, Cups().Queue);
  EXPECT_EQ(Confirm, QStringLiteral("OK"));
  EXPECT_EQ(Title, QString::fromUtf8(PreviewTexts().PrinterSetup));
  EXPECT_EQ(RLPrinter().PrinterName(), Cups().Queue);
  EXPECT_EQ(RLPrinter().Copies(), 3);
  RLPrinter().SetCopies(1);
}

// Runs a CUPS administration command on the private server; its exit status.
int Lp(const char* Command, const QStringList& Args) {
  int Code = -1;
  RunTool(QString::fromLatin1(Command), Args, &Code);
  return Code;
}

// The texts of the message boxes shown while Action runs, each box closed.
QStringList BoxesShownBy(const std::function<void()>& Action) {
  QStringList Shown;
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      Shown << Box->text();
      Box->accept();
    }
  });
  Poll.start(20);
  Action();
  Poll.stop();
  return Shown;
}

// From the preview's print button: a queue that refuses the job and a range
// without pages each end in an error box that says which, and nothing is printed.
TEST_F(CupsTest, PrintButtonErrorsShowInABoxAndPrintNothing) {
  auto Store = MakeStore(2);
  TRLPreviewForm Preview(Store.get());
  Preview.show();
  const QString Refusal = QStringLiteral("Destination \"%1\" is not accepting jobs").arg(Cups().Queue);

  ASSERT_EQ(Lp("cupsreject", {Cups().Queue}), 0);
  try {
    PrintPages(Store.get(), nullptr, 1, -1, false);
    ADD_FAILURE() << "a refused job was reported as printed";
  } catch (const ERLError& E) {
    EXPECT_TRUE(QString::fromUtf8(E.what()).contains(Refusal)) << E.what();
  }
  EXPECT_FALSE(RLPrinter().Printing());
  QStringList Shown = BoxesShownBy([&] {
    DriveNextPrintDialog(QStringLiteral("1"), QStringLiteral("2"), 1);
    Preview.ActPrint->trigger();
  });
  ASSERT_EQ(Shown.size(), 1);
  EXPECT_TRUE(Shown[0].contains(Refusal)) << Shown[0].toStdString();
  ASSERT_EQ(Lp("cupsaccept", {Cups().Queue}), 0);

  Shown = BoxesShownBy([&] {
    DriveNextPrintDialog(QStringLiteral("9"), QStringLiteral("12"), 1);
    Preview.ActPrint->trigger();
  });
  EXPECT_EQ(Shown, QStringList{QStringLiteral("O intervalo de páginas 9 a 12 não contém nenhuma página: o relatório tem 2 páginas")});
  EXPECT_TRUE(Preview.isVisible());

  // The queue holds only what is printed now: none of the refused runs got in.
  PrintPages(Store.get(), nullptr, 1, 1, false);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 1);
}

// A run that fails after its job was begun sends nothing of it: the page painted
// before the failure never reaches the queue. A job that is sent carries the
// report's name, as the server logs it.
TEST_F(CupsTest, ARunThatFailsHalfWaySendsNothingAndJobsCarryTheReportsName) {
  auto Broken = MakeStore(8);  // more than the cache holds: page 2 lives only on disk
  ASSERT_NE(Broken->Pages(0), nullptr);
  {
    // Each page record starts with the surface signature: spoil the second one.
    QFile File(QString::fromLocal8Bit(Broken->TempFileName()));
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    const QByteArray Bytes = File.readAll();
    const qsizetype Second = Bytes.indexOf("RLGraphicSurface3", Bytes.indexOf("RLGraphicSurface3") + 1);
    ASSERT_GT(Second, 0);
    File.seek(Second);
    File.write("XXXXXXXX");
  }
  RLPrinter().TakeSubmittedJobs();
  EXPECT_THROW(PrintPages(Broken.get(), nullptr, 1, -1, false), ERLError);
  EXPECT_FALSE(RLPrinter().Printing());
  EXPECT_TRUE(RLPrinter().TakeSubmittedJobs().empty());

  auto Store = MakeStore(1);
  Store->SetTitle("Invent\xE1rio de teste");
  PrintPages(Store.get(), nullptr, 1, -1, false);
  const std::vector<TRLPrintJob> Jobs = RLPrinter().TakeSubmittedJobs();
  ASSERT_EQ(Jobs.size(), 1u);
  EXPECT_EQ(Jobs[0].Queue, Cups().Queue);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 1);
  EXPECT_TRUE(New[0].contains(QStringLiteral("job_%1").arg(Jobs[0].Id))) << New[0].toStdString();
  // The page log line of the job ends with its name (PageLogFormat ... %{job-name}).
  const QString Line = QStringLiteral(" %1 [").arg(Jobs[0].Id);
  QString Logged;
  QElapsedTimer T;
  T.start();
  while (Logged.isEmpty() && T.elapsed() < 20000) {
    QFile Log(Cups().PageLog);
    if (Log.open(QIODevice::ReadOnly))
      for (const QString& L : QString::fromUtf8(Log.readAll()).split(QLatin1Char('\n')))
        if (L.startsWith(Cups().Queue + QStringLiteral(" ")) && L.contains(Line)) Logged = L;
    if (Logged.isEmpty()) QTest::qWait(200);
  }
  EXPECT_TRUE(Logged.endsWith(QString::fromUtf8(" Inventário de teste"))) << Logged.toStdString();
}

// A queue that takes the job and then refuses its document, which the server
// says only when the whole document has been sent: the print fails with the
// server's reason, no job is reported sent, none is left on the queue, and
// nothing is printed.
TEST_F(CupsTest, ADocumentRefusedAtItsEndFailsAndLeavesNoJob) {
  const QString Refusing = Cups().Queue + QStringLiteral("_refusing");
  ASSERT_EQ(Lp("lpadmin", {QStringLiteral("-p"), Refusing, QStringLiteral("-E"), QStringLiteral("-v"),
                           QStringLiteral("cups-pdf:/") + Cups().Queue, QStringLiteral("-P"), Cups().Ppd,
                           QStringLiteral("-o"), QStringLiteral("printer-op-policy=refuse-documents")}),
            0);
  struct TRemove {
    QString Queue;
    ~TRemove() {
      RLPrinter().SetPrinterName(Cups().Queue);
      Lp("lpadmin", {QStringLiteral("-x"), Queue});
    }
  } Remove{Refusing};
  ASSERT_TRUE(RLPrinter().SetPrinterName(Refusing));
  auto Store = MakeStore(2);
  RLPrinter().TakeSubmittedJobs();
  try {
    PrintPages(Store.get(), nullptr, 1, -1, false);
    ADD_FAILURE() << "a refused document was reported as printed";
  } catch (const ERLError& E) {
    EXPECT_TRUE(QString::fromUtf8(E.what()).contains(QStringLiteral("Unauthorized"))) << E.what();
  }
  EXPECT_FALSE(RLPrinter().Printing());
  EXPECT_TRUE(RLPrinter().TakeSubmittedJobs().empty());
  EXPECT_EQ(RunTool(QStringLiteral("lpstat"), {QStringLiteral("-o"), Refusing}).trimmed(), QByteArray());
  EXPECT_EQ(WaitForOutput(Before, 0), QStringList());
}

// A temporary folder that fills up while the document is written: the job is
// not sent (Qt itself says nothing of the failed writes), and the folder is
// left as it was. Needs a small tmpfs, so root with the right to mount.
TEST_F(CupsTest, AFullTemporaryFolderSendsNothing) {
  QTemporaryDir Mount;
  ASSERT_TRUE(Mount.isValid());
  const QByteArray Where = Mount.path().toLocal8Bit();
  if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                  QStringLiteral("size=64k"), QStringLiteral("tmpfs"), Mount.path()}) != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  struct TUnmount {
    QString Path;
    ~TUnmount() { QProcess::execute(QStringLiteral("umount"), {Path}); }
  } Unmount{Mount.path()};
  {
    // Leave a few kilobytes: the document starts, and runs out of room half way.
    QFile Filler(Mount.filePath(QStringLiteral("filler")));
    ASSERT_TRUE(Filler.open(QIODevice::WriteOnly));
    Filler.write(QByteArray(56 * 1024, 'x'));
  }
  auto Store = MakeStore(6);
  const QByteArray Saved = qgetenv("TMPDIR");
  qputenv("TMPDIR", Where);
  try {
    PrintPages(Store.get(), nullptr, 1, -1, false);
    ADD_FAILURE() << "a document cut short was reported as printed";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("nada foi enviado à impressora"), std::string::npos) << E.what();
  }
  if (Saved.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", Saved);
  EXPECT_EQ(QDir(Mount.path()).entryList(QDir::Files), QStringList{QStringLiteral("filler")});
  EXPECT_TRUE(RLPrinter().TakeSubmittedJobs().empty());
  // The queue holds only what is printed next.
  PrintPages(Store.get(), nullptr, 1, 1, false);
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 1);
}

// The program over a small demo database, run as a user runs it.
struct TDemoProgram {
  QTemporaryDir Work;
  QString Aliases = Work.filePath(QStringLiteral("aliases.ini"));
  struct TResult {
    int Code = -1;
    std::string Out, Err;
  };

  // False when the program is not built.
  bool Make() {
#ifndef FOLHA_INVENTARIO
    return false;
#else
    if (!QFile::exists(QStringLiteral(FOLHA_INVENTARIO))) return false;
    int Code = -1;
    RunTool(QStringLiteral(FOLHA_DEMO_DB),
            {QStringLiteral("--rows"), QStringLiteral("400"), QStringLiteral("--aliases"), Aliases,
             Work.filePath(QStringLiteral("varkosa.db"))},
            &Code);
    EXPECT_EQ(Code, 0);
    return true;
#endif
  }
  TResult Run(const QStringList& Args) const {
    TResult R;
#ifdef FOLHA_INVENTARIO
    TRunOptions O;
    O.Env.insert(QStringLiteral("CUPS_SERVER"), QString::fromLocal8Bit(qgetenv("CUPS_SERVER")));
    O.Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* Name : {"LPDEST", "PRINTER"}) O.Env.remove(QString::fromLatin1(Name));
    // A saved report needs no database.
    const TRunResult Ran = RunProgram(QStringLiteral(FOLHA_INVENTARIO),
                                      (Args.startsWith(QStringLiteral("--open"))
                                           ? QStringList{}
                                           : QStringList{QStringLiteral("--aliases"), Aliases}) +
                                          Args,
                                      O);
    EXPECT_NE(Ran.ExitCode, -1) << "the program did not end by itself";
    R.Code = Ran.ExitCode;
    R.Out = Ran.Out;
    R.Err = Ran.Err;
#endif
    return R;
  }
  // TmpDir, when given, is the run's TMPDIR.
  void Start(QProcess& P, const QStringList& Args, const QString& TmpDir = QString()) const {
#ifdef FOLHA_INVENTARIO
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    if (!TmpDir.isEmpty()) Env.insert(QStringLiteral("TMPDIR"), TmpDir);
    Env.insert(QStringLiteral("CUPS_SERVER"), QString::fromLocal8Bit(qgetenv("CUPS_SERVER")));
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* Name : {"LPDEST", "PRINTER"}) Env.remove(QString::fromLatin1(Name));
    P.setProcessEnvironment(Env);
    // A saved report needs no database.
    P.start(QStringLiteral(FOLHA_INVENTARIO),
            (Args.startsWith(QStringLiteral("--open")) ? QStringList{}
                                                         : QStringList{QStringLiteral("--aliases"), Aliases}) +
                Args);
#else
    (void)P, (void)Args, (void)TmpDir;
#endif
  }
};

// The program's batch printing, when it has been built.
TEST_F(CupsTest, CommandLinePrintsTheDemoReport) {
  TDemoProgram Program;
  if (!Program.Make()) GTEST_SKIP() << "inventario is not built";
  QTemporaryDir& Work = Program.Work;
  std::string LastOut;
  auto Run = [&](const QStringList& Args) {
    const TDemoProgram::TResult R = Program.Run(Args);
    EXPECT_EQ(R.Code, 0) << R.Err;
    LastOut = R.Out;
    return R.Code;
  };
  // The same report written as a PDF says how many pages to expect.
  const QString Exported = Work.filePath(QStringLiteral("inventario.pdf"));
  ASSERT_EQ(Run({QStringLiteral("--export"), Exported}), 0);
  const int Pages = PdfPageCount(Exported);
  ASSERT_GE(Pages, 4);

  // Default printer, whole report; the request id is told as lp tells it.
  ASSERT_EQ(Run({QStringLiteral("--print")}), 0);
  QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  const auto Job = QRegularExpression(QStringLiteral("job_(\\d+)")).match(New[0]).captured(1);
  EXPECT_EQ(LastOut, "request id is " + Cups().Queue.toStdString() + "-" + Job.toStdString() + " (1 file(s))\n");
  EXPECT_EQ(PdfPageCount(New[0]), Pages);
  // The report's title block: a light grey rectangle across the top of each page.
  for (int Page : {1, Pages}) {
    const QImage I = RenderPdfPage(New[0], Page, 96);
    ASSERT_FALSE(I.isNull());
    EXPECT_NEAR(qGray(I.pixel(150, 44)), 234, 8) << "page " << Page;
    EXPECT_GT(qGray(I.pixel(150, 15)), 245) << "page " << Page;
    EXPECT_GT(qGray(I.pixel(15, 44)), 245) << "page " << Page;
  }

  // The texts of the same pages, on Qt's own PDF output of the printing filter
  // (the queue's PDF has no usable text): the report saved natively, read back
  // and printed into a file.
  const QString Native = Work.filePath(QStringLiteral("inventario.rpf"));
  ASSERT_EQ(Run({QStringLiteral("--export"), Native}), 0);
  {
    TRLStorageHold Hold(LoadReportFile(Native.toStdString()));
    const QString QtPdf = Work.filePath(QStringLiteral("qt.pdf"));
    RLPrinter().SetOutputFileName(QtPdf);
    PrintPages(Hold.Storage(), nullptr, 1, -1, false);
    RLPrinter().SetOutputFileName(QString());
    EXPECT_EQ(PdfPageCount(QtPdf), Pages);
    const QString Text = PdfText(QtPdf);
    for (const char* T : {"Relatórios Gerenciais", "Inventário", "Página:", "Data/Hora:", "Código", "Descrição", "Custo"})
      EXPECT_EQ(Text.count(QString::fromUtf8(T)), Pages) << T;
  }

  // The same report from its preview's print dialog, pages 2 to 3.
  {
    TRLStorageHold Hold(LoadReportFile(Native.toStdString()));
    TRLPreviewForm Preview(Hold.Storage());
    Preview.show();
    Before = OutputFiles();
    DriveNextPrintDialog(QStringLiteral("2"), QStringLiteral("3"), 1);
    Preview.ActPrint->trigger();
    New = WaitForOutput(Before, 1);
    ASSERT_EQ(New.size(), 1);
    EXPECT_EQ(PdfPageCount(New[0]), 2);
    const QImage I = RenderPdfPage(New[0], 2, 96);
    ASSERT_FALSE(I.isNull());
    EXPECT_NEAR(qGray(I.pixel(150, 44)), 234, 8);
    EXPECT_GT(qGray(I.pixel(150, 15)), 245);
    EXPECT_TRUE(Preview.isVisible());
  }

  Before = OutputFiles();
  ASSERT_EQ(Run({QStringLiteral("--print"), QStringLiteral("--printer"), Cups().Queue, QStringLiteral("--copies"),
                 QStringLiteral("3"), QStringLiteral("--from"), QStringLiteral("2"), QStringLiteral("--to"),
                 QStringLiteral("3")}),
            0);
  New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(JobCopies(New[0]), 3);
  EXPECT_EQ(PdfPageCount(New[0]), 2 * 3);

  // The saved report printed without any window, pages 3 to the end.
  Before = OutputFiles();
  ASSERT_EQ(Run({QStringLiteral("--open"), Native, QStringLiteral("--print"), QStringLiteral("--from"),
                 QStringLiteral("3")}),
            0);
  New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), Pages - 2);
  EXPECT_NEAR(qGray(RenderPdfPage(New[0], 1, 96).pixel(150, 44)), 234, 8);
}

// From the command line: a range without pages, a queue that refuses the job and
// a missing default printer each end with status 2 and a message that says
// which, and nothing is printed.
TEST_F(CupsTest, CommandLineTellsWhyNothingWasPrinted) {
  TDemoProgram Program;
  if (!Program.Make()) GTEST_SKIP() << "inventario is not built";
  const QString Queue = Cups().Queue;
  auto Fails = [&](const QStringList& Args, const std::string& Message) {
    const TDemoProgram::TResult R = Program.Run(Args);
    EXPECT_EQ(R.Code, 2) << R.Err;
    EXPECT_NE(R.Err.find(Message), std::string::npos) << R.Err;
    EXPECT_EQ(R.Out, "");
  };
  Fails({QStringLiteral("--print"), QStringLiteral("--from"), QStringLiteral("99")},
        "The page range 99 to the last holds no page: the report has ");

  ASSERT_EQ(Lp("cupsreject", {Queue}), 0);
  Fails({QStringLiteral("--print")}, "Destination \"" + Queue.toStdString() + "\" is not accepting jobs");
  ASSERT_EQ(Lp("cupsaccept", {Queue}), 0);

  // Without a system default no queue is taken for its place in the alphabet: a
  // second queue made the default and removed again leaves none.
  const QString Other = QStringLiteral("FolhaOther");
  ASSERT_EQ(Lp("lpadmin", {QStringLiteral("-p"), Other, QStringLiteral("-v"), QStringLiteral("cups-pdf:/") + Other,
                           QStringLiteral("-P"), QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd")}),
            0);
  ASSERT_EQ(Lp("lpadmin", {QStringLiteral("-d"), Other}), 0);
  ASSERT_EQ(Lp("lpadmin", {QStringLiteral("-x"), Other}), 0);
  Fails({QStringLiteral("--print")}, "(no default destination)");
  ASSERT_EQ(Lp("lpadmin", {QStringLiteral("-d"), Queue}), 0);

  // Named, the queue prints; and none of the runs above left anything in it.
  const TDemoProgram::TResult R = Program.Run({QStringLiteral("--print"), QStringLiteral("--printer"), Queue,
                                               QStringLiteral("--to"), QStringLiteral("1")});
  EXPECT_EQ(R.Code, 0) << R.Err;
  const QStringList New = WaitForOutput(Before, 1);
  ASSERT_EQ(New.size(), 1);
  EXPECT_EQ(PdfPageCount(New[0]), 1);
}

// How many unnamed files the process has open in Dir.
int UnnamedFilesOpenIn(qint64 Pid, const QString& Dir) {
  const std::string Fds = "/proc/" + std::to_string(Pid) + "/fd", Want = Dir.toStdString() + "/";
  int N = 0;
  for (const QString& Fd : QDir(QString::fromStdString(Fds)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
    char Target[4096];
    const ssize_t Got = ::readlink((Fds + "/" + Fd.toStdString()).c_str(), Target, sizeof Target);
    const std::string Link(Target, Got > 0 ? static_cast<size_t>(Got) : 0);
    if (Link.rfind(Want + "#", 0) == 0 && Link.size() > 10 && Link.substr(Link.size() - 10) == " (deleted)") ++N;
  }
  return N;
}

// A print killed (SIGKILL) while its document is spooled leaves neither the
// page file nor the spooled report in the temporary folder.
TEST_F(CupsTest, AKilledPrintLeavesNothingInTheTemporaryFolder) {
  TDemoProgram Program;
  if (!Program.Make()) GTEST_SKIP() << "inventario is not built";
  QTemporaryDir Tmp;
  QProcess P;
  Program.Start(P, {QStringLiteral("--print"), QStringLiteral("--printer"), Cups().Queue}, Tmp.path());
  ASSERT_TRUE(P.waitForStarted());
  // Until the page file and the spool file are both open. (libcups makes a
  // named copy of the queue's PPD when the printer is set up, before that.)
  bool Spooling = false;
  while (!Spooling && !P.waitForFinished(0)) {
    Spooling = UnnamedFilesOpenIn(P.processId(), Tmp.path()) >= 2;
    if (!Spooling) ::usleep(200);
  }
  ASSERT_TRUE(Spooling) << "the print ended before it could be killed: " << P.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(P.processId()), SIGKILL);
  ASSERT_TRUE(P.waitForFinished(10000));
  EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// Starts the private server and points this process's CUPS client at it.
void StartCups() {
  TCups& C = Cups();
  static QTemporaryDir Dir(QStringLiteral("/tmp/folha-cups-XXXXXX"));  // short: the socket path is limited
  if (!Dir.isValid()) {
    C.Why = QStringLiteral("no temporary directory");
    return;
  }
  C.Dir = Dir.path();
  TRunOptions O;
  O.TimeoutMs = 60000;
  const TRunResult Started =
      RunProgram(QStringLiteral(CUPS_FIXTURE), {QStringLiteral("start"), C.Dir, QString::number(getpid())}, O);
  if (Started.ExitCode != 0) {
    C.Why = QStringLiteral("print server not started: ") + QString::fromStdString(Started.Err);
    C.CannotRun = Started.ExitCode == 77;
    return;
  }
  for (const QByteArray& Line : QByteArray::fromStdString(Started.Out).split('\n')) {
    const int Eq = Line.indexOf('=');
    if (Eq < 0) continue;
    const QString Key = QString::fromUtf8(Line.left(Eq)), Value = QString::fromUtf8(Line.mid(Eq + 1));
    if (Key == QStringLiteral("CUPS_SERVER")) qputenv("CUPS_SERVER", Value.toUtf8());
    if (Key == QStringLiteral("QUEUE")) C.Queue = Value;
    if (Key == QStringLiteral("OUT")) C.Out = Value;
    if (Key == QStringLiteral("PAGELOG")) C.PageLog = Value;
    if (Key == QStringLiteral("PPD")) C.Ppd = Value;
  }
  C.Up = !C.Queue.isEmpty();
  if (!C.Up) C.Why = QStringLiteral("the fixture named no queue");
}

void StopCups() {
  if (Cups().Dir.isEmpty()) return;
  QProcess::execute(QStringLiteral(CUPS_FIXTURE), {QStringLiteral("stop"), Cups().Dir});
}

}  // namespace

// The exit status ctest reads as skipped (SKIP_RETURN_CODE in CMakeLists.txt).
constexpr int kSkipped = 77;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Before any CUPS call of this process: the client reads CUPS_SERVER once.
  qputenv("CUPS_SERVER", "/nonexistent/cups.sock");
  StartCups();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int Result;
  {
    QApplication App(argc, argv);
    folha::InstallWindows();
    SetRLLanguage(TRLLanguage::Portuguese);
    Result = RUN_ALL_TESTS();
  }
  StopCups();
  // Every test needs the server: without it (no root) the run is a skip, not a pass.
  if (Result == 0 && Cups().CannotRun) return kSkipped;
  return Result;
}
