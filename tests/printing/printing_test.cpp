// SPDX-License-Identifier: GPL-3.0-or-later
// The printing filter and the print dialog without a print server: geometry,
// paper choice, printer-side painting, job boundaries (on Qt's own PDF output)
// and the behaviour when the system has no printer at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "PrintTestUtil.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLMetaCanvas.h"
#include "printing/RLPrinters.h"
#include "printing/RLSpoolFilter.h"
#include "widgets/RLPreview.h"
#include "widgets/RLPrintDialog.h"
#include "widgets/RLWindows.h"

using namespace folha;
using namespace folha::test;

namespace {

// ---- geometry ------------------------------------------------------------

TEST(SpoolGeometry, PageLaidOnTheWholeSheetAndMappedEdgeByEdge) {
  TRLPrinterMetrics M;
  M.PPIX = M.PPIY = 600;
  M.PhysicalWidth = 4961;
  M.PhysicalHeight = 7016;
  M.OffsetLeft = 100;
  M.OffsetTop = 120;
  M.PrintableWidth = 4661;
  M.PrintableHeight = 6716;
  M.MarginRight = 200;
  M.MarginBottom = 180;

  const TRect R = SpoolPrinterRect(M, MetaOrientationPortrait, 210.0, 297.0);
  EXPECT_EQ(R.Width(), 4961);
  EXPECT_EQ(R.Height(), 7016);
  EXPECT_EQ(R, Rect(-100, -120, 4861, 6896));

  const TRLPageMapping Map = TRLPageMapping::Into(R, kA4Width, kA4Height);
  EXPECT_EQ(Map.X(0), R.Left);
  EXPECT_EQ(Map.X(kA4Width), R.Right);
  EXPECT_EQ(Map.Y(kA4Height), R.Bottom);
  EXPECT_EQ(Map.X(397), -100 + RLRound(397 * 4961.0 / 794));

  // Landscape: the long side across, moved by the bottom margin and the left offset.
  const TRect L = SpoolPrinterRect(M, MetaOrientationLandscape, 210.0, 297.0);
  EXPECT_EQ(L, Rect(-180, -100, 7016 - 180, 4961 - 100));
}

TEST(SpoolGeometry, MappedRectanglesAreAtLeastOnePixel) {
  const TRLPageMapping Map = TRLPageMapping::Into(Rect(10, 20, 110, 220), 100, 100);  // x1, y2
  EXPECT_EQ(Map.SolidRect(Rect(5, 5, 5, 5)), Rect(15, 30, 16, 31));
  EXPECT_EQ(Map.SolidRect(Rect(1, 1, 3, 2)), Rect(11, 22, 13, 24));
  // A page without size maps with factor 1.
  const TRLPageMapping Flat = TRLPageMapping::Into(Rect(10, 20, 110, 220), 0, 0);
  EXPECT_EQ(Flat.X(7), 17);
  EXPECT_EQ(Flat.Y(7), 27);
}

// ---- printer wrapper -----------------------------------------------------

class PrinterFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    RLPrinter().SetOutputFileName(Dir.filePath(QStringLiteral("out.pdf")));
  }
  void TearDown() override { RLPrinter().SetOutputFileName(QString()); }
  QString Out() const { return Dir.filePath(QStringLiteral("out.pdf")); }
  QTemporaryDir Dir;
};

TEST_F(PrinterFileTest, PaperIsStandardWithinAHundredthOfAMillimetreElseCustom) {
  struct Case {
    double W, H;
    QPageSize::PageSizeId Id;
  };
  const Case Cases[] = {
      {210.0, 297.0, QPageSize::A4},
      {210.004, 297.004, QPageSize::A4},      // 0.008 mm off in sum
      {209.995, 297.0049, QPageSize::A4},
      // (Qt matches sizes in whole points, so a custom size must be a point away.)
      {211.0, 297.0, QPageSize::Custom},
      {215.9, 279.4, QPageSize::Letter},
      {100.0, 150.0, QPageSize::Custom},
  };
  for (const Case& C : Cases) {
    RLPrinter().SetPaper(false, C.W, C.H);
    const QPageLayout Layout = RLPrinter().Printer().pageLayout();
    EXPECT_EQ(Layout.pageSize().id(), C.Id) << C.W << " x " << C.H;
    if (C.Id == QPageSize::Custom) {
      const QSizeF S = Layout.pageSize().size(QPageSize::Millimeter);
      EXPECT_NEAR(S.width(), C.W, 1e-6);
      EXPECT_NEAR(S.height(), C.H, 1e-6);
    }
    EXPECT_EQ(Layout.orientation(), QPageLayout::Portrait);
  }
  RLPrinter().SetPaper(true, 210.0, 297.0);
  EXPECT_EQ(RLPrinter().Printer().pageLayout().orientation(), QPageLayout::Landscape);
  const TRLPrinterMetrics M = RLPrinter().Metrics();
  EXPECT_GT(M.PhysicalWidth, M.PhysicalHeight);
  EXPECT_EQ(M.PhysicalWidth - M.OffsetLeft - M.PrintableWidth, M.MarginRight);
  RLPrinter().SetPaper(false, 210.0, 297.0);
}

// Runs the shared printing filter over Store (all pages) into Qt's PDF output
// and returns how many jobs it started.
int PrintAll(TRLGraphicStorage& Store) {
  SpoolFilter()->ShowProgress = false;
  const int Before = RLPrinter().JobCount();
  PrintPages(&Store, nullptr, 1, -1, false);
  return RLPrinter().JobCount() - Before;
}

TEST_F(PrinterFileTest, PagesOfOnePaperPrintAsOneJobWithTheirTexts) {
  auto Store = MakeStore(3);
  EXPECT_EQ(PrintAll(*Store), 1);
  EXPECT_FALSE(RLPrinter().Printing());
  EXPECT_EQ(PdfPageCount(Out()), 3);
  const QString Text = PdfText(Out());
  for (const char* T : {"Página 1", "Página 2", "Página 3"}) EXPECT_TRUE(Text.contains(QString::fromUtf8(T))) << T;
  EXPECT_EQ(PdfPageSize(Out()), QSize(595, 842));
  // The 12 point text keeps its size at the printer's resolution and starts half
  // a space right of its place (38, 120 page units: 28.5, 90 points).
  const QRectF Word = PdfWordBox(Out(), QString::fromUtf8("Página"));
  ASSERT_FALSE(Word.isNull());
  EXPECT_NEAR(Word.height(), 12 * 1.15, 2.5) << Word.height();
  EXPECT_NEAR(Word.left(), 28.5 + 1.5, 1.5) << Word.left();
  EXPECT_NEAR(Word.top(), 90, 2.5) << Word.top();
  // The grey title block sits where the page puts it on the sheet.
  const QImage Page = RenderPdfPage(Out(), 1, 96);
  ASSERT_FALSE(Page.isNull());
  EXPECT_NEAR(qGray(Page.pixel(400, 68)), 192, 8);
  EXPECT_GT(qGray(Page.pixel(400, 20)), 245);
  EXPECT_GT(qGray(Page.pixel(20, 68)), 245);
}

TEST_F(PrinterFileTest, EveryChangeOfOrientationStartsAJob) {
  const auto P = MetaOrientationPortrait, L = MetaOrientationLandscape;
  auto Alternating = MakeStore(5, {P, P, L, L, P});
  EXPECT_EQ(PrintAll(*Alternating), 3);
  // The last job holds the last page only, with no empty sheet before it.
  EXPECT_EQ(PdfPageCount(Out()), 1);
  auto Changing = MakeStore(4, {P, L, P, L});
  EXPECT_EQ(PrintAll(*Changing), 4);
  EXPECT_EQ(PdfPageSize(Out()), QSize(842, 595));
}

TEST_F(PrinterFileTest, AJobBeginsWithItsFirstPage) {
  // A job ended before any page would still come out as an empty sheet.
  const auto P = MetaOrientationPortrait, L = MetaOrientationLandscape;
  auto Store = MakeStore(3, {P, L, L});
  SpoolFilter()->ShowProgress = false;
  struct Case { int First, Last, Jobs; };
  for (const Case C : {Case{2, 3, 1}, Case{1, 3, 2}}) {
    const int Before = RLPrinter().JobCount();
    PrintPages(Store.get(), nullptr, C.First, C.Last, false);
    EXPECT_EQ(RLPrinter().JobCount() - Before, C.Jobs) << C.First << ".." << C.Last;
    EXPECT_FALSE(RLPrinter().Printing());
  }
}

TEST_F(PrinterFileTest, AJobThatCannotStartIsAnErrorAndNothingStaysOpen) {
  RLPrinter().SetOutputFileName(Dir.filePath(QStringLiteral("missing/out.pdf")));
  auto Store = MakeStore(2);
  const int Before = RLPrinter().JobCount();
  EXPECT_THROW(PrintAll(*Store), ERLError);
  EXPECT_EQ(RLPrinter().JobCount(), Before);
  EXPECT_FALSE(RLPrinter().Printing());
  EXPECT_FALSE(SpoolFilter()->FDocStarted);
  // The next run on a usable output prints normally.
  RLPrinter().SetOutputFileName(Out());
  EXPECT_EQ(PrintAll(*Store), 1);
  EXPECT_EQ(PdfPageCount(Out()), 2);
}

// ---- painting a page on the printer's canvas -----------------------------

class SpoolPaintTest : public ::testing::Test {
protected:
  // Paints Page into a 100 x 100 image, page units = pixels.
  QImage Paint(TRLGraphicSurface& Page) {
    QImage Image(100, 100, QImage::Format_RGB32);
    Image.fill(Qt::white);
    QPainter Painter(&Image);
    TCanvas Canvas(&Painter);
    TRLSpoolFilter Filter;
    Filter.FPrinterRect = Rect(0, 0, 100, 100);
    Filter.PaintPage(Canvas, &Page);
    EXPECT_FALSE(Canvas.HasClip());
    Painter.end();
    return Image;
  }
  TRLGraphicSurface* NewPage() {
    Page = std::make_unique<TRLGraphicSurface>();
    Page->FWidth = Page->FHeight = 100;
    return Page.get();
  }
  void Fill(const TRect& R, TColor Color) {
    Page->Brush().Color = Color;
    Page->Brush().Style = bsSolid;
    Page->FillRect(R);
  }
  std::unique_ptr<TRLGraphicSurface> Page;
};

TEST_F(SpoolPaintTest, ZeroSizeTextAndFillStillCoverOnePixel) {
  TRLGraphicSurface* S = NewPage();
  auto* T = &S->Add(std::make_unique<TRLTextObject>());
  T->FBoundsRect = Rect(10, 50, 90, 50);  // no height
  T->FOrigin = TPoint{10, 50};
  T->FText = "x";
  T->FTextFlags = 0;  // clipped: the whole rectangle takes the brush colour
  T->FBrush.FColor = TRLMetaColor{255, 0, 0};
  T->FBrush.FStyle = MetaBrushStyleSolid;
  T->FFont.FNameIndex = T->FSurface->FontIndex("Arial");
  T->FFont.FSize = 8;
  Fill(Rect(70, 10, 70, 40), 0xFF0000);  // no width: blue column

  const QImage I = Paint(*S);
  EXPECT_EQ(QColor(I.pixel(50, 50)), QColor(Qt::red));
  EXPECT_EQ(QColor(I.pixel(50, 51)), QColor(Qt::white));
  EXPECT_EQ(QColor(I.pixel(50, 49)), QColor(Qt::white));
  EXPECT_EQ(QColor(I.pixel(70, 20)), QColor(Qt::blue));
  EXPECT_EQ(QColor(I.pixel(71, 20)), QColor(Qt::white));
}

TEST_F(SpoolPaintTest, ClipMarksUseTheFiltersOwnStack) {
  TRLGraphicSurface* S = NewPage();
  S->SetClipRect(Rect(10, 10, 30, 30));
  S->SetClipRect(Rect(50, 50, 70, 70));
  S->ResetClipRect();
  Fill(Rect(0, 0, 100, 100), 0x0000FF);  // red, inside the first clip only
  S->ResetClipRect();
  Fill(Rect(0, 60, 100, 100), 0x00FF00);  // green, clipped to the printer rectangle
  // A reset without its set keeps the page's clipping instead of failing.
  S->Add(std::make_unique<TRLResetClipRectObject>());
  Fill(Rect(0, 90, 100, 100), 0xFF0000);  // blue
  ASSERT_TRUE(S->FClipStack.empty());

  const QImage I = Paint(*S);
  EXPECT_EQ(QColor(I.pixel(20, 20)), QColor(Qt::red));
  EXPECT_EQ(QColor(I.pixel(55, 40)), QColor(Qt::white));  // outside the first clip
  EXPECT_EQ(QColor(I.pixel(5, 65)), QColor(Qt::green));
  EXPECT_EQ(QColor(I.pixel(5, 95)), QColor(Qt::blue));
  EXPECT_TRUE(S->FClipStack.empty());
}

TEST_F(SpoolPaintTest, AFailingObjectEndsThePageWithoutClipping) {
  TRLGraphicSurface* S = NewPage();
  S->SetClipRect(Rect(10, 10, 30, 30));
  auto* Bad = &S->Add(std::make_unique<TRLImageObject>());
  Bad->FBoundsRect = Rect(0, 0, 10, 10);
  Bad->FData = "BMPnot a bitmap";
  QImage Image(100, 100, QImage::Format_RGB32);
  QPainter Painter(&Image);
  TCanvas Canvas(&Painter);
  TRLSpoolFilter Filter;
  Filter.FPrinterRect = Rect(0, 0, 100, 100);
  EXPECT_THROW(Filter.PaintPage(Canvas, S), ERLError);
  EXPECT_FALSE(Canvas.HasClip());
  // The next page starts with an empty stack: its reset keeps the printer rectangle.
  TRLGraphicSurface* Next = NewPage();
  Next->Add(std::make_unique<TRLResetClipRectObject>());
  Fill(Rect(0, 0, 100, 100), 0x0000FF);
  Filter.PaintPage(Canvas, Next);
  Painter.end();
  EXPECT_EQ(QColor(Image.pixel(90, 90)), QColor(Qt::red));
}

// ---- the print dialog ------------------------------------------------------

class TOptionFilter : public TRLCustomPrintFilter {
public:
  void OpenDocument() override {}
  void CloseDocument() override {}
  void AbortDocument() override {}
  void AdvancePage() override {}
  void WritePage(TRLGraphicSurface*) override {}
  QString OptionsTitle() const override { return QStringLiteral("Qualidade"); }
  std::optional<QStringList> OptionItems() const override {
    return QStringList{QStringLiteral("Rascunho"), QStringLiteral("Final")};
  }
  int OptionIndex() const override { return Index; }
  void SetOptionIndex(int I) override { Index = I; }
  void SetOrientation(int O) override { Orientation = O; }
  int Index = 1;
  int Orientation = 0;
};

TEST(PrintDialog, FilterListHoldsTheDefaultEntryThenNamedPrintFilters) {
  SetRLLanguage(TRLLanguage::Portuguese);
  SpoolFilter();  // the shared filter has no name and must not be listed
  PrintParams() = TRLPrintParams{};
  {
    TRLPrintDialog D;
    ASSERT_EQ(D.FFilters->count(), 1);
    EXPECT_EQ(D.FFilters->itemText(0), QStringLiteral("Padrão"));
    EXPECT_FALSE(D.FFilters->isEnabled());
    EXPECT_TRUE(D.FOptions->isHidden());
    EXPECT_TRUE(D.FPrintToFile->isVisibleTo(&D));
    EXPECT_FALSE(D.FPrintToFile->isEnabled());
    EXPECT_EQ(D.FInBackground->text(), QStringLiteral("Imprimir em segundo plano"));
  }
  TOptionFilter Named;
  Named.FDisplayName = QStringLiteral("Matricial");
  TOptionFilter Unnamed;
  PrintParams().Orientation = 2;
  TRLPrintDialog D;
  ASSERT_EQ(D.FFilters->count(), 2);
  EXPECT_EQ(D.FFilters->itemText(1), QStringLiteral("Matricial"));
  EXPECT_TRUE(D.FFilters->isEnabled());
  EXPECT_EQ(Named.Orientation, 2);
  D.FFilters->setCurrentIndex(1);
  EXPECT_FALSE(D.FOptions->isHidden());
  EXPECT_EQ(D.FOptionsLabel->text(), QStringLiteral("Qualidade:"));
  ASSERT_EQ(D.FOptions->count(), 2);
  EXPECT_EQ(D.FOptions->currentIndex(), 1);
  D.FOptions->setCurrentIndex(0);
  D.Apply();
  EXPECT_EQ(PrintParams().Filter, &Named);
  EXPECT_EQ(Named.Index, 0);
  PrintParams() = TRLPrintParams{};
}

TEST(PrintDialog, RangeFromTheRadioButtonsAndTypedPages) {
  SetRLLanguage(TRLLanguage::Portuguese);
  struct Case {
    const char* Radio;  // radio clicked after typing, or "" for typing only
    const char* From;
    const char* To;
    int WantFrom, WantTo;
  };
  const Case Cases[] = {
      {"RangeAll", "", "", 1, 7},
      {"", "2", "3", 2, 3},          // typing a first page picks the interval
      {"RangeSelection", "4", "", 4, 4},
      {"", "x", "5", 0, 5},          // not a number counts as 0
      {"RangeCurrent", "", "", 6, 6},  // the page the preview shows
      {"RangeCurrent", "2", "3", 6, 6},
  };
  for (const Case& C : Cases) {
    PrintParams() = TRLPrintParams{};
    PrintParams().MaxPage = 7;
    PrintParams().ToPage = 7;
    PrintParams().CurrentPage = 6;
    TRLPrintDialog D;
    EXPECT_EQ(D.FRangeCurrent->text(), QString::fromUtf8("Página atual (6)"));
    if (*C.From) {
      D.FFromEdit->clear();
      QTest::keyClicks(D.FFromEdit, QString::fromUtf8(C.From));
    }
    if (*C.To) {
      D.FToEdit->clear();
      QTest::keyClicks(D.FToEdit, QString::fromUtf8(C.To));
    }
    if (*C.Radio) D.findChild<QRadioButton*>(QString::fromUtf8(C.Radio))->setChecked(true);
    D.FCopies->setValue(3);
    D.Apply();
    EXPECT_EQ(PrintParams().FromPage, C.WantFrom) << C.Radio << C.From;
    EXPECT_EQ(PrintParams().ToPage, C.WantTo) << C.Radio << C.From;
    EXPECT_EQ(PrintParams().Copies, 3);
  }
  PrintParams() = TRLPrintParams{};
}

TEST(PrintDialog, PrinterEntriesShowDescriptionLocationAndTheDefault) {
  SetRLLanguage(TRLLanguage::Portuguese);
  struct Case {
    const char *Name, *Description, *Location;
    bool Default;
    const char* Shown;
  } Cases[] = {
      {"PDF", "", "", false, "PDF"},
      {"PDF", "PDF", "", true, "PDF (padrão)"},  // CUPS's description is the name when none was given
      {"laser1", "Laser do escritório", "Sala 2", true, "Laser do escritório [laser1] — Sala 2 (padrão)"},
      {"laser2", " ", "Térreo", false, "laser2 — Térreo"},
  };
  for (const Case& C : Cases)
    EXPECT_EQ(PrinterEntryText(QString::fromUtf8(C.Name), QString::fromUtf8(C.Description),
                               QString::fromUtf8(C.Location), C.Default),
              QString::fromUtf8(C.Shown));
}

// ---- no printer at all -----------------------------------------------------

TEST(NoPrinter, PrintingFailsWithAClearErrorAndThePreviewGoesOn) {
  SetRLLanguage(TRLLanguage::Portuguese);
  ASSERT_TRUE(TRLPrinterWrapper::PrinterNames().isEmpty()) << "the test hides the system's printers";
  EXPECT_FALSE(RLPrinter().HasPrinter());
  EXPECT_FALSE(RLPrinter().SetPrinterName(QStringLiteral("NoSuchQueue")));
  EXPECT_EQ(RLPrinter().PrinterName(), QString());
  // Metrics fall back to a 300 ppi letter sheet.
  const TRLPrinterMetrics M = RLPrinter().Metrics();
  EXPECT_EQ(M.PPIX, 300);
  EXPECT_EQ(M.PhysicalHeight, 3300);
  EXPECT_EQ(M.PrintableWidth, 2400);
  EXPECT_EQ(M.MarginBottom, 75);

  auto Store = MakeStore(2);
  SpoolFilter()->ShowProgress = false;
  try {
    PrintPages(Store.get(), nullptr, 1, -1, false);
    ADD_FAILURE() << "printing without a printer succeeded";
  } catch (const ERLError& E) {
    // No print server answers here at all, and the message says that rather than
    // "no printer installed".
    EXPECT_EQ(QString::fromUtf8(E.what()), QString::fromUtf8("O serviço de impressão (CUPS) não está em execução."));
  }
  EXPECT_FALSE(RLPrinter().Printing());
  EXPECT_EQ(SpoolFilter()->PageStore, nullptr);

  // From the preview's print and printer setup buttons: a message box says it
  // and the preview stays open.
  TRLPreviewForm Preview(Store.get());
  Preview.show();
  for (int Round = 0; Round < 2; ++Round) {
    QString Shown;
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        Shown = Box->text();
        Box->accept();
      }
    });
    Poll.start(20);
    (Round == 0 ? Preview.ActPrint : Preview.ActPrinterSetup)->trigger();
    Poll.stop();
    EXPECT_EQ(Shown, NoPrinterMessage()) << "round " << Round;
  }
  EXPECT_TRUE(Preview.isVisible());
  EXPECT_EQ(Preview.result(), 0);
  EXPECT_EQ(SpoolFilter()->PageStore, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Hide the system's print server: these tests run as if there were no printer.
  static QTemporaryDir NoServer;
  qputenv("CUPS_SERVER", NoServer.filePath(QStringLiteral("none.sock")).toUtf8());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  folha::InstallWindows();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
