// SPDX-License-Identifier: GPL-3.0-or-later
// What a real reader makes of the content: pictures, clips, shapes and texts as
// poppler renders and extracts them. The byte tests fix the operators; these show
// that the operators put things where the page has them.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>

#include "PdfTestUtil.h"

namespace folha {
namespace {

using namespace pdftest;

class PdfRender : public testing::Test {
protected:
  void SetUp() override {
    for (const char* Tool : {"pdftoppm", "pdftotext"})
      ASSERT_TRUE(HaveTool(Tool)) << Tool << " is not installed (scripts/packages.d/test-readers.txt)";
  }
  // Page 1 of a one-page document recorded by Build, rendered at 96 dpi: one
  // pixel per page unit.
  QImage Render(const std::function<void(TRLGraphicSurface&)>& Build) {
    TStore Store;
    Store.Add(Build);
    Writer.Run(Store, Pdf);
    ExpectValidPdf(Pdf);
    const std::string Png = Dir.filePath(QStringLiteral("page")).toStdString();
    const TToolResult R = RunTool(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-singlefile"), QStringLiteral("-png"),
         QString::fromStdString(Pdf), QString::fromStdString(Png)});
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    QImage Img(QString::fromStdString(Png + ".png"));
    EXPECT_EQ(Img.size(), QSize(794, 1123));
    return Img.convertToFormat(QImage::Format_RGB32);
  }
  QTemporaryDir Dir;
  TPdfWriter Writer;
  const std::string Pdf = Dir.filePath(QStringLiteral("render.pdf")).toStdString();
};

// Colour of a pixel as "r,g,b" (readable in failure messages), each channel
// rounded to the nearest multiple of 16 so that anti-aliasing at edges is not at stake.
std::string ColourAt(const QImage& Img, int X, int Y) {
  const QRgb P = Img.pixel(X, Y);
  auto Q = [](int V) { return std::to_string(std::min(255, (V + 8) / 16 * 16)); };
  return Q(qRed(P)) + "," + Q(qGreen(P)) + "," + Q(qBlue(P));
}

TEST_F(PdfRender, PictureUprightAndInItsRectangle) {
  // Four colours in the corners of a 2 x 2 bitmap: the first row is the top one,
  // red stays red (RGB, not BGR), and the picture fills its rectangle.
  QImage Bitmap(2, 2, QImage::Format_RGB32);
  Bitmap.setPixelColor(0, 0, QColor(255, 0, 0));
  Bitmap.setPixelColor(1, 0, QColor(0, 255, 0));
  Bitmap.setPixelColor(0, 1, QColor(0, 0, 255));
  Bitmap.setPixelColor(1, 1, QColor(0, 0, 0));
  const QImage Img = Render([&](TRLGraphicSurface& S) {
    S.StretchDraw(Rect(200, 300, 400, 400), TGraphic{TGraphic::gkBitmap, Bitmap});
  });
  EXPECT_EQ(ColourAt(Img, 250, 325), "255,0,0");
  EXPECT_EQ(ColourAt(Img, 350, 325), "0,255,0");
  EXPECT_EQ(ColourAt(Img, 250, 375), "0,0,255");
  EXPECT_EQ(ColourAt(Img, 350, 375), "0,0,0");
  // Just outside each edge: paper.
  for (const QPoint P : {QPoint(196, 350), QPoint(404, 350), QPoint(300, 296), QPoint(300, 404)})
    EXPECT_EQ(ColourAt(Img, P.x(), P.y()), "255,255,255") << P.x() << "," << P.y();
}

TEST_F(PdfRender, ClipsNestAndEnd) {
  // A page-wide fill inside two nested clips shows only where both overlap; after
  // the clips end, a fill is not clipped any more.
  const QImage Img = Render([](TRLGraphicSurface& S) {
    S.SetClipRect(Rect(100, 100, 300, 300));
    S.SetClipRect(Rect(200, 200, 500, 500));
    S.Brush().Color = 0x0000FF;  // red
    S.FillRect(Rect(0, 0, 794, 600));
    S.ResetClipRect();
    S.ResetClipRect();
    S.Brush().Color = 0xFF0000;  // blue
    S.FillRect(Rect(0, 700, 794, 800));
  });
  EXPECT_EQ(ColourAt(Img, 250, 250), "255,0,0");
  for (const QPoint P : {QPoint(150, 150), QPoint(400, 400), QPoint(250, 350), QPoint(50, 50)})
    EXPECT_EQ(ColourAt(Img, P.x(), P.y()), "255,255,255") << P.x() << "," << P.y();
  EXPECT_EQ(ColourAt(Img, 10, 750), "0,0,255");
  EXPECT_EQ(ColourAt(Img, 780, 750), "0,0,255");
}

TEST_F(PdfRender, EllipseFilledInsideItsBox) {
  const QImage Img = Render([](TRLGraphicSurface& S) {
    auto* E = &S.Add(std::make_unique<TRLEllipseObject>());
    E->FBoundsRect = Rect(100, 500, 500, 700);  // centre (300, 600), radii 200 and 100
    E->FPen.FStyle = MetaPenStyleClear;
    E->FBrush.FColor = {0, 255, 0};
  });
  for (const QPoint P : {QPoint(300, 600), QPoint(110, 600), QPoint(490, 600), QPoint(300, 510), QPoint(300, 690)})
    EXPECT_EQ(ColourAt(Img, P.x(), P.y()), "0,255,0") << P.x() << "," << P.y();
  // The box's corners lie outside the ellipse.
  for (const QPoint P : {QPoint(110, 510), QPoint(490, 690), QPoint(300, 495), QPoint(505, 600)})
    EXPECT_EQ(ColourAt(Img, P.x(), P.y()), "255,255,255") << P.x() << "," << P.y();
}

TEST_F(PdfRender, TextsReadBackAsWritten) {
  // Escaped bytes and Windows-1252 letters come back as the page has them, and a
  // right-aligned text ends half a space clear of its rectangle's right edge as
  // the reader lays it out with the font's widths.
  const std::string Texts[] = {"a(b)c\\d", "pre\xE7o \x80 12,50", "Descri\xE7\xE3o \x96 \x93" "aspas\x94"};
  Render([&](TRLGraphicSurface& S) {
    S.Font().Name = "Verdana";
    S.Font().SetSize(9);
    int Y = 100;
    for (const std::string& T : Texts) {
      S.TextRectEx(Rect(100, Y, 600, Y + 16), 102, Y, T, MetaTextAlignmentLeft, MetaTextLayoutTop, 0);
      Y += 30;
    }
    S.TextRectEx(Rect(100, 300, 600, 316), 100, 300, "Custo total 1.234.567,89", MetaTextAlignmentRight,
                 MetaTextLayoutTop, 0);
  });
  const TToolResult Text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QString::fromStdString(Pdf),
                                                                 QStringLiteral("-")});
  ASSERT_EQ(Text.ExitCode, 0) << Text.Err;
  const QString Out = QString::fromStdString(Text.Out);
  for (const QString& T : {QStringLiteral("a(b)c\\d"), QStringLiteral("pre\u00E7o \u20AC 12,50"),
                           QStringLiteral("Descri\u00E7\u00E3o \u2013 \u201Caspas\u201D")})
    EXPECT_TRUE(Out.contains(T)) << T.toStdString() << " in\n" << Text.Out;

  const TToolResult Box = RunTool(QStringLiteral("pdftotext"),
                                  {QStringLiteral("-bbox"), QString::fromStdString(Pdf), QStringLiteral("-")});
  ASSERT_EQ(Box.ExitCode, 0) << Box.Err;
  const QRegularExpression Word(QStringLiteral("xMax=\"([0-9.]+)\"[^>]*>1\\.234\\.567,89<"));
  const QRegularExpressionMatch M = Word.match(QString::fromStdString(Box.Out));
  ASSERT_TRUE(M.hasMatch()) << Box.Out;
  // Half a space (2 of 12 pixels' 4) clear of 600 page units, as the painter
  // keeps it: 448.5 points, with the reader's rounding of the widths.
  EXPECT_NEAR(M.captured(1).toDouble(), 448.5, 0.5) << Box.Out;
}

}  // namespace
}  // namespace folha
