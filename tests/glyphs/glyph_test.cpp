// SPDX-License-Identifier: GPL-3.0-or-later
// Whole letters in every output: the report's text boxes painted on screen at
// several zooms, through the printing filter at 300 dpi and in the PDF as
// poppler renders it. A text that fits its box shows the same ink with its clip
// and without it; the outputs agree on where a text sits; a text cut at its box
// shows the same last letter everywhere.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <functional>

#include "../pdf/PdfTestUtil.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLTextFace.h"
#include "printing/RLSpoolFilter.h"

namespace folha {
namespace {

using namespace pdftest;

const char kGlyphs[] = "\xC1\xC9\xCD\xD3\xDA\xC2\xCA\xD4\xC3\xD5\xC7 gjpqyJ\xE7,;";  // ÁÉÍÓÚÂÊÔÃÕÇ gjpqyJç,;

// A text box of the inventory report as recorded (page units), with the band
// clip around it; widened where the report's own text is shorter than ours.
struct TBox {
  const char* Name;
  int Size;
  uint8_t Style;
  TRect Box, Band;
};
// A product line's box starts a unit above its band, which cuts that unit off.
const TBox kProductLine = {"product line, 8 pt in 12 under the band", 8, 0, {44, 86, 330, 98}, {19, 87, 775, 99}};
const TBox kBoxes[] = {
    {"title, bold 9 pt in 14", 9, fsBold, {324, 30, 600, 44}, {19, 19, 775, 62}},
    {"caption, bold 8 pt in 13", 8, fsBold, {420, 44, 700, 57}, {19, 19, 775, 62}},
    {"date, 8 pt in 13", 8, 0, {60, 44, 340, 57}, {19, 19, 775, 62}},
    {"column caption, bold 7 pt in 12", 7, fsBold, {44, 70, 300, 82}, {19, 62, 775, 87}},
    kProductLine,
};

void SetFont(TRLGraphicSurface& S, const TBox& B) {
  S.Font().Name = "Verdana";
  S.Font().SetSize(B.Size);
  S.Font().Style = B.Style;
  S.Font().Color = clBlack;
  S.Brush().Style = bsClear;
}

void Record(TRLGraphicSurface& S, const TBox& B, const std::string& Text, bool Clipped,
            TRLMetaTextAlignment Align = MetaTextAlignmentLeft) {
  S.SetClipRect(B.Band);
  SetFont(S, B);
  S.TextRectEx(B.Box, B.Box.Left + 2, B.Box.Top, Text, Align, MetaTextLayoutTop,
               Clipped ? MetaTextFlagKeepWhole : MetaTextFlagAutoSize | MetaTextFlagKeepWhole);
  S.ResetClipRect();
}

// The region of the page around a box, in page units.
QRect Around(const TRect& R) { return QRect(R.Left - 8, R.Top - 8, R.Width() + 16, R.Height() + 16); }

// Region of Page painted at Scale device pixels per page unit, either by the
// preview's painter or by the printing filter.
QImage PaintRegion(TRLGraphicSurface& Page, double Scale, const QRect& Region, bool Spool) {
  const int X0 = static_cast<int>(std::lround(Region.left() * Scale));
  const int Y0 = static_cast<int>(std::lround(Region.top() * Scale));
  QImage Img(static_cast<int>(std::lround(Region.width() * Scale)),
             static_cast<int>(std::lround(Region.height() * Scale)), QImage::Format_RGB32);
  Img.fill(Qt::white);
  QPainter P(&Img);
  TCanvas C(&P);
  const TRect Target = Rect(-X0, -Y0, -X0 + static_cast<int>(std::lround(794 * Scale)),
                            -Y0 + static_cast<int>(std::lround(1123 * Scale)));
  if (Spool) {
    TRLSpoolFilter Filter;
    Filter.FPrinterRect = Target;
    C.Font().PixelsPerInch = static_cast<int>(std::lround(96 * Scale));
    Filter.PaintPage(C, &Page);
  } else {
    Page.PaintTo(C, Target);
  }
  return Img;
}

// The outputs compared: the preview at several zooms, the printing filter and
// poppler's rendering of the PDF, each painting page Index's Region.
struct TOutput {
  std::string Name;
  std::function<QImage(int Page, const QRect& Region)> Render;
  double Scale;  // device pixels per page unit
};

class Glyphs : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QFontInfo(ToQFont("Verdana", 8, 0)).family(), QStringLiteral("DejaVu Sans"));
    ASSERT_TRUE(HaveTool("pdftoppm")) << "scripts/packages.d/test-pdf.txt";
  }
  // One page per build, written as one PDF; the region of page Index rendered
  // by poppler at Dpi.
  void WritePdf(const std::vector<std::function<void(TRLGraphicSurface&)>>& Pages) {
    TStore Store;
    for (const auto& Build : Pages) Store.Add(Build);
    Writer.Run(Store, Pdf);
  }
  QImage PdfRegion(int Index, int Dpi, const QRect& Region) {
    const double S = Dpi / 96.0;
    const std::string Png = Dir.filePath(QStringLiteral("region")).toStdString();
    const QString Page = QString::number(Index + 1);
    const TToolResult R = RunTool(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-f"), Page, QStringLiteral("-l"), Page,
         QStringLiteral("-x"), QString::number(std::lround(Region.left() * S)), QStringLiteral("-y"),
         QString::number(std::lround(Region.top() * S)), QStringLiteral("-W"),
         QString::number(std::lround(Region.width() * S)), QStringLiteral("-H"),
         QString::number(std::lround(Region.height() * S)), QStringLiteral("-singlefile"), QStringLiteral("-png"),
         QString::fromStdString(Pdf), QString::fromStdString(Png)});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return QImage(QString::fromStdString(Png + ".png")).convertToFormat(QImage::Format_RGB32);
  }
  std::vector<TOutput> Outputs(const std::vector<std::unique_ptr<TRLGraphicSurface>>& Surfaces) {
    std::vector<TOutput> O;
    for (const int Zoom : {50, 75, 100, 150, 200})
      O.push_back({"preview at " + std::to_string(Zoom) + " %", [&Surfaces, Zoom](int Page, const QRect& R) {
                     return PaintRegion(*Surfaces[Page], Zoom / 100.0, R, false);
                   }, Zoom / 100.0});
    for (const int Dpi : {300, 600})
      O.push_back({"printing at " + std::to_string(Dpi) + " dpi", [&Surfaces, Dpi](int Page, const QRect& R) {
                     return PaintRegion(*Surfaces[Page], Dpi / 96.0, R, true);
                   }, Dpi / 96.0});
    for (const int Dpi : {192, 300})
      O.push_back({"PDF at " + std::to_string(Dpi) + " dpi",
                   [this, Dpi](int Page, const QRect& R) { return PdfRegion(Page, Dpi, R); }, Dpi / 96.0});
    return O;
  }
  QTemporaryDir Dir;
  TPdfWriter Writer;
  const std::string Pdf = Dir.filePath(QStringLiteral("glyphs.pdf")).toStdString();
};

// Rows and columns holding ink (darker than mid grey): top, bottom, left, right.
QRect Ink(const QImage& I) {
  int T = -1, B = -1, L = I.width(), R = -1;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X)
      if (qGray(I.pixel(X, Y)) < 128) {
        if (T < 0) T = Y;
        B = Y;
        L = std::min(L, X);
        R = std::max(R, X);
      }
  return T < 0 ? QRect() : QRect(QPoint(L, T), QPoint(R, B));
}

// Pixels whose ink differs by a quarter of a pixel's coverage or more, in rows
// [Y0, Y1). Fainter traces are the renderers' anti-aliasing and hinting at an
// edge a glyph touches exactly (poppler hints the face it substitutes).
int Differences(const QImage& A, const QImage& B, int Y0 = 0, int Y1 = -1) {
  if (A.size() != B.size()) return -1;
  if (Y1 < 0) Y1 = A.height();
  int N = 0;
  for (int Y = Y0; Y < Y1; ++Y)
    for (int X = 0; X < A.width(); ++X) N += std::abs(qGray(A.pixel(X, Y)) - qGray(B.pixel(X, Y))) >= 64;
  return N;
}

TEST_F(Glyphs, TheBoxCutsATextOnlyAtItsSides) {
  // Each box's text, clipped as the report records it, shows the same ink as
  // the same text left uncut inside its band.
  std::vector<std::function<void(TRLGraphicSurface&)>> Pages;
  for (const TBox& B : kBoxes)
    for (const bool Clipped : {true, false})
      Pages.push_back([&B, Clipped](TRLGraphicSurface& S) { Record(S, B, kGlyphs, Clipped); });
  WritePdf(Pages);
  std::vector<std::unique_ptr<TRLGraphicSurface>> Surfaces;
  for (const auto& Build : Pages) Surfaces.emplace_back(NewPage(Build));
  for (size_t I = 0; I < std::size(kBoxes); ++I) {
    const TBox& B = kBoxes[I];
    const QRect Region = Around(B.Box);
    for (const TOutput& O : Outputs(Surfaces)) {
      SCOPED_TRACE(testing::Message() << B.Name << ", " << O.Name);
      const QImage Clipped = O.Render(static_cast<int>(2 * I), Region);
      const QImage Whole = O.Render(static_cast<int>(2 * I + 1), Region);
      ASSERT_FALSE(Ink(Whole).isNull());
      EXPECT_EQ(Differences(Clipped, Whole), 0);
    }
  }
}

TEST_F(Glyphs, AProductLineShowsItsLettersWhole) {
  // The product line as the report records it (its box a unit above the band
  // that clips it) against the same text with no clip at all, its cell's top on
  // the band's top: the accents reach the band's top, and below the baseline
  // the descenders go on to the band's end. DejaVu Sans at 8 points needs 12.12
  // units from its accents' tops to its descenders' ends, the band shows 12:
  // only the rows on the band's edges may differ.
  struct TText {
    const char* Name;
    std::string Text;
    bool Descenders;
  } const Texts[] = {{"descenders", "gjpqyJ\xE7", true},
                     {"accented capitals", "\xC1\xC9\xCD\xD3\xDA\xC2\xCA\xD4\xC3\xD5\xC7\xC0", false}};
  const TBox& B = kProductLine;
  std::vector<std::function<void(TRLGraphicSurface&)>> Pages;
  for (const TText& T : Texts) {
    Pages.push_back([&B, &T](TRLGraphicSurface& S) { Record(S, B, T.Text, true); });
    Pages.push_back([&B, &T](TRLGraphicSurface& S) {
      SetFont(S, B);
      S.TextRectEx({B.Box.Left, B.Band.Top, B.Box.Right, B.Band.Top + 40}, B.Box.Left + 2, B.Band.Top, T.Text,
                   MetaTextAlignmentLeft, MetaTextLayoutTop, MetaTextFlagAutoSize | MetaTextFlagKeepWhole);
    });
  }
  WritePdf(Pages);
  std::vector<std::unique_ptr<TRLGraphicSurface>> Surfaces;
  for (const auto& Build : Pages) Surfaces.emplace_back(NewPage(Build));
  const QRect Region = Around(B.Box);
  for (size_t I = 0; I < std::size(Texts); ++I)
    for (const TOutput& O : Outputs(Surfaces)) {
      SCOPED_TRACE(testing::Message() << Texts[I].Name << ", " << O.Name);
      // The rows the band's edges fall in.
      const long Y0 = std::lround(Region.top() * O.Scale);
      const int First = static_cast<int>(std::floor(B.Band.Top * O.Scale) - Y0);
      const int Last = static_cast<int>(std::ceil(B.Band.Bottom * O.Scale) - 1 - Y0);
      const QImage Line = O.Render(static_cast<int>(2 * I), Region);
      const QImage Whole = O.Render(static_cast<int>(2 * I + 1), Region);
      ASSERT_FALSE(Ink(Whole).isNull());
      EXPECT_EQ(Differences(Line, Whole, First + 1, Last), 0);
      // The descenders' ink goes on into the band's last rows.
      if (Texts[I].Descenders) {
        EXPECT_GE(Ink(Line).bottom(), Last - 1);
      }
    }
}

TEST_F(Glyphs, OutputsAgreeOnWhereATextSits) {
  // At 100 %: the ink of each box's text, left, right and centred, lies within
  // a pixel of the same place on screen, through the printing filter and in
  // the PDF.
  const TRLMetaTextAlignment Aligns[] = {MetaTextAlignmentLeft, MetaTextAlignmentRight,
                                         MetaTextAlignmentCenter};
  std::vector<std::function<void(TRLGraphicSurface&)>> Pages;
  for (const TBox& B : kBoxes)
    for (const TRLMetaTextAlignment A : Aligns)
      Pages.push_back([&B, A](TRLGraphicSurface& S) { Record(S, B, kGlyphs, true, A); });
  WritePdf(Pages);
  for (size_t I = 0; I < Pages.size(); ++I) {
    const TBox& B = kBoxes[I / 3];
    SCOPED_TRACE(testing::Message() << B.Name << ", alignment " << int(Aligns[I % 3]));
    std::unique_ptr<TRLGraphicSurface> Page(NewPage(Pages[I]));
    const QRect Region = Around(B.Box);
    const QRect Screen = Ink(PaintRegion(*Page, 1.0, Region, false));
    const QRect Paper = Ink(PaintRegion(*Page, 1.0, Region, true));
    const QRect Pdf = Ink(PdfRegion(static_cast<int>(I), 96, Region));
    ASSERT_FALSE(Screen.isNull());
    for (const QRect& Other : {Paper, Pdf}) {
      EXPECT_NEAR(Other.left(), Screen.left(), 1);
      EXPECT_NEAR(Other.right(), Screen.right(), 1);
      EXPECT_NEAR(Other.top(), Screen.top(), 1);
      EXPECT_NEAR(Other.bottom(), Screen.bottom(), 1);
    }
  }
}

TEST_F(Glyphs, ACutTextShowsTheSameLastLetterEverywhere) {
  // The box ends in the middle of the M: every output shows "...Econ\xF4mica M"
  // cut in its M and nothing of the rest, at every zoom and in the PDF.
  const std::string Text = "A\xE7\xFA" "car Cristal - Embalagem Econ\xF4mica MMMM Premium";
  const size_t Last = Text.find('M', Text.find("mica"));
  const TRLTextFace& Face = TRLTextFace::Of("Verdana", 0);
  const double Px = 8 * 96.0 / 72.0;
  const int H2 = static_cast<int>(TRLTextFace::Pixels64(Face.Advance64(' ', Px)) / 2);
  const double MStart = 137 + 2 + H2 + Face.Width64(Text.substr(0, Last), Px) / 64.0;
  const int Right = static_cast<int>(std::lround(MStart + Face.Advance('M') * Px / 2));
  const TBox Box{"description", 8, 0, {137, 200, Right, 215}, {19, 190, 775, 220}};
  const std::string Shown[] = {Text, Text.substr(0, Last + 1), Text.substr(0, Last)};
  std::vector<std::function<void(TRLGraphicSurface&)>> Pages;
  for (const std::string& S : Shown) Pages.push_back([&Box, S](TRLGraphicSurface& P) { Record(P, Box, S, true); });
  WritePdf(Pages);
  std::vector<std::unique_ptr<TRLGraphicSurface>> Surfaces;
  for (const auto& Build : Pages) Surfaces.emplace_back(NewPage(Build));
  const QRect Region = Around(Box.Box);

  auto Check = [&](const char* Name, const std::function<QImage(int)>& Render) {
    SCOPED_TRACE(Name);
    const QImage Cut = Render(0), ToM = Render(1), BeforeM = Render(2);
    EXPECT_EQ(Differences(Cut, ToM), 0) << "more than the M shows";
    EXPECT_GT(Differences(Cut, BeforeM), 0) << "the M does not show";
  };
  for (const double Zoom : {0.5, 0.75, 1.0, 1.5, 2.0})
    Check(("preview at " + std::to_string(int(Zoom * 100)) + " %").c_str(),
          [&](int P) { return PaintRegion(*Surfaces[P], Zoom, Region, false); });
  Check("printing at 300 dpi", [&](int P) { return PaintRegion(*Surfaces[P], 300 / 96.0, Region, true); });
  for (const int Dpi : {96, 300})
    Check(("PDF at " + std::to_string(Dpi) + " dpi").c_str(), [&](int P) { return PdfRegion(P, Dpi, Region); });
}

}  // namespace
}  // namespace folha
