// SPDX-License-Identifier: GPL-3.0-or-later
// Content streams: coordinates, colours, line setup, texts, clips and pictures.
#include <gtest/gtest.h>


#include "PdfTestUtil.h"
#include "pages/RLCodec.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

using namespace pdftest;

// Coordinates in the tests are pixels with y running down, while the stream holds points with y
// running up, so a value is converted as x * 0.75 and (1123 - y) * 0.75, 1123 being the page
// height. Each test gets its own fixture, and File stays null until ContentOf has run.
class PdfContent : public testing::Test {
protected:
  // The content of a one-page document recorded by Build; the file must pass qpdf.
  std::string ContentOf(const std::function<void(TRLGraphicSurface&)>& Build) {
    // The store is new on each call, but the writer and the path are reused, so a test that loops
    // over ContentOf overwrites page.pdf each time and File describes just the latest document.
    // Read whatever is needed from File before the next call; the returned string stays usable.
    TStore Store;
    Store.Add(Build);
    const std::string P = Dir.filePath(QStringLiteral("page.pdf")).toStdString();
    File = std::make_unique<TPdfFile>(Writer.Run(Store, P));
    ExpectValidPdf(P);
    return File->PageContent(0);
  }
  QTemporaryDir Dir;
  TPdfWriter Writer;
  std::unique_ptr<TPdfFile> File;
};

// Records one red text through the surface's own drawing calls and hands back the recorded object,
// so a caller can still change it before the page is written.
TRLTextObject* AddText(TRLGraphicSurface& S, TRLMetaTextAlignment Alignment, TRLMetaTextFlags Flags,
                       uint8_t Style = 0) {
  S.Font().Name = "Verdana";
  S.Font().SetSize(9);
  S.Font().Style = Style;
  S.Font().Color = 0x0000FF;  // red
  S.TextRectEx(Rect(100, 50, 300, 70), 102, 52, "Custo", Alignment, MetaTextLayoutTop, Flags);
  // The cast is unchecked: it relies on TextRectEx having appended a text object as the last one
  // on the surface.
  return static_cast<TRLTextObject*>(S.Objects(S.ObjectCount() - 1));
}

TEST_F(PdfContent, TextPlacement) {
  // The painter's rule (Verdana is DejaVu Sans here; 9 points are 12 pixels):
  // half a space (4 pixels, so 2) after the origin or before the right edge,
  // the width of "Custo " measured in the face drawn (38 plain, 43 bold), and
  // the baseline the face's ascent with its accents (1901/2048 em, 11.139
  // pixels; 1907 in bold) below the origin's 52.
  const struct {
    TRLMetaTextAlignment Alignment;
    uint8_t Style;
    std::string Td;
  } Cases[] = {
      {MetaTextAlignmentLeft, 0, "78 794.896 Td"},  // 102 + 2; 1123 - 63.139
      {MetaTextAlignmentJustify, 0, "78 794.896 Td"},
      {MetaTextAlignmentRight, 0, "198 794.896 Td"},         // 300 - 38 + 2
      {MetaTextAlignmentRight, fsBold, "194.25 794.8696 Td"},  // 300 - 43 + 2
      {MetaTextAlignmentCenter, 0, "137.25 794.896 Td"},     // (400 - 38) / 2 + 2
  };
  // The whole stream is compared, so this also shows that an auto-size text gets no clip, and that
  // the space counted in the width of "Custo " is not written. For right alignment x is 300 - 38 +
  // 2 = 264 pixels, which gives 198 points.
  for (const auto& C : Cases) {
    const std::string Content =
        ContentOf([&](TRLGraphicSurface& S) { AddText(S, C.Alignment, MetaTextFlagAutoSize, C.Style); });
    EXPECT_EQ(Content, "q\r\n1 0 0 rg\r\nBT\r\n/F1 9 Tf\r\n" + C.Td + "\r\n(Custo) Tj\r\nET\r\nQ\r\n")
        << int(C.Alignment);
  }
}

TEST_F(PdfContent, TextsPlacedAsThePainterPlacesThem) {
  // Across sizes, layouts and awkward bytes, the writer's start and baseline
  // are the painter's at 100 % (a canvas with the text's recorded font).
  const std::string Texts[] = {"1.234.567,89", "Relat\xF3rios Gerenciais ", "AVA Wa To ffi fl", "\x80 \x85\x99",
                               "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii", "tab\there", "soft\xADhyphen", ""};
  const TRLMetaTextAlignment Alignments[] = {MetaTextAlignmentLeft, MetaTextAlignmentRight,
                                             MetaTextAlignmentCenter};
  const TRLMetaTextLayout Layouts[] = {MetaTextLayoutTop, MetaTextLayoutBottom, MetaTextLayoutCenter};
  // The baseline (DejaVu Sans: 1901/2048 em above it with the accents, 483/2048
  // below) in pixels and as written, by size and case: the ascent below the
  // cell's top (52; 75 less the cell's 11, 12 or 14 pixels; half way), moved up
  // only where the descent would leave the box's bottom at 75 (8 points at the bottom).
  const struct {
    int Size;
    double Baseline[3];
    const char* Y[3];
  } Expected[] = {
      {7, {60.6634, 72.6634, 65.6634}, {"796.7524", "787.7524", "793.0024"}},
      {8, {61.901, 72.4844, 65.901}, {"795.8242", "787.8867", "792.8242"}},
      {9, {63.1387, 72.1387, 66.1387}, {"794.896", "788.146", "792.646"}},
  };
  for (const auto& [Size, Baselines, Ys] : Expected) {
    for (const std::string& T : Texts) {
      for (int K = 0; K < 3; ++K) {
        const std::string C = ContentOf([&](TRLGraphicSurface& S) {
          S.Font().Name = "Verdana";
          S.Font().SetSize(Size);
          S.TextRectEx(Rect(100, 50, 700, 75), 102, 52, T, Alignments[K], Layouts[K], MetaTextFlagAutoSize);
        });
        TCanvas Canvas;
        Canvas.Font().Name = "Verdana";
        Canvas.Font().SetSize(Size);
        Canvas.SetTextPixels(Size * 96.0 / 72.0);
        const int H2 = Canvas.TextWidth(" ") / 2, W = Canvas.TextWidth(T + " ");
        const int X = K == 0 ? 102 + H2 : K == 1 ? 700 - W + H2 : (800 - W) / 2 + H2;
        const int H = Canvas.TextHeight(T);
        const int Top = K == 0 ? 52 : K == 1 ? 75 - H : (125 - H) / 2;
        EXPECT_TRUE(HasLines(C, {TRLPDFFilter::FormatNumber(X * 0.75) + " " + Ys[K] + " Td"}))
            << T << " at " << Size << " points, case " << K << "\n" << C;
        // The painter's baseline is within a pixel of the writer's.
        EXPECT_NEAR(Canvas.TextBaseline(Top, {100, 50, 700, 75}), Baselines[K], 1.0);
      }
    }
  }
}

TEST_F(PdfContent, TextClippedAtItsSidesAndByTheClipAroundIt) {
  // The box's left and right (100 to 300); above and below the band's rows (55
  // to 65), or the page's where no clip is in force.
  const std::string Alone = ContentOf([](TRLGraphicSurface& S) { AddText(S, MetaTextAlignmentLeft, 0); });
  EXPECT_TRUE(HasLines(Alone, {"q", "1 0 0 rg", "75 0 150 842.25 re", "W n", "BT"}));
  const std::string InBand = ContentOf([](TRLGraphicSurface& S) {
    S.SetClipRect(Rect(20, 55, 400, 65));
    AddText(S, MetaTextAlignmentLeft, 0);
    S.ResetClipRect();
  });
  EXPECT_TRUE(HasLines(InBand, {"q", "1 0 0 rg", "75 793.5 150 7.5 re", "W n", "BT"}));
}

TEST_F(PdfContent, TextMacrosAndEscapes) {
  const std::string C = ContentOf([](TRLGraphicSurface& S) {
    S.FMacros.SetValue("Title", "a(b)c\\d");
    // The text is replaced after recording, so the macro has to be expanded when the page is
    // written. Escaping must follow the expansion, or the brackets and the backslash from the
    // value would break the string. The tab turns into the octal \011, while the byte E7 passes
    // unchanged.
    AddText(S, MetaTextAlignmentLeft, MetaTextFlagAutoSize)->FText = "{Title}\t\xE7";
  });
  EXPECT_TRUE(HasLines(C, {"(a\\(b\\)c\\\\d\\011\xE7) Tj"}));
}

TEST_F(PdfContent, GreyRectangle) {
  const std::string C = ContentOf([](TRLGraphicSurface& S) {
    S.Pen().Color = clBlack;
    S.Pen().Width = 1;
    S.Brush().Color = 0xEAEAEA;
    S.Rectangle(40, 40, 200, 100);
  });
  // The lower edge gives y, (1123 - 100) * 0.75 = 767.25, and the grey is 0xEA / 255 = 0.9176. The
  // final b closes, fills and strokes the path in one step.
  EXPECT_EQ(C, "0.75 w\r\n0 J\r\n[] 0 d\r\n0 0 0 RG\r\n0.9176 0.9176 0.9176 rg\r\n30 767.25 120 45 re\r\nb\r\n");
}

TEST_F(PdfContent, DashTableAndClearPen) {
  const TRLMetaPenStyle Styles[] = {MetaPenStyleDash,       MetaPenStyleClear, MetaPenStyleDot,
                                    MetaPenStyleDashDot,    MetaPenStyleDashDotDot,
                                    MetaPenStyleInsideFrame, MetaPenStyleSolid, 99};
  const std::string C = ContentOf([&](TRLGraphicSurface& S) {
    for (const TRLMetaPenStyle Style : Styles) {
      auto* L = &S.Add(std::make_unique<TRLLineObject>());
      L->FFromPoint = {0, 0};
      L->FToPoint = {96, 96};
      L->FPen.FStyle = Style;
      L->FPen.FWidth = 2;
      L->FPen.FColor = {255, 0, 0};
    }
  });
  // The line from (0, 0) to (96, 96) ends at 96 * 0.75 = 72 and (1123 - 96) * 0.75 = 770.25. No q
  // or Q separates the lines, so a dash pattern lasts until another d operator replaces it.
  const std::string Stroke = "1 0 0 RG\r\n0 842.25 m\r\n72 770.25 l\r\nS\r\n";
  EXPECT_EQ(C, "1.5 w\r\n0 J\r\n[3] 0 d\r\n" + Stroke +
                   // clear: no width, no dash line; the dash above stays in force
                   "0 w\r\n0 J\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n[1] 0 d\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n[2 1] 0 d\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n[3 5] 6 d\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n[] 0 d\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n[] 0 d\r\n" + Stroke +
                   "1.5 w\r\n0 J\r\n" + Stroke);  // an unknown style writes no dash either
}

TEST_F(PdfContent, CoordinatesBeyondThePage) {
  const std::string C = ContentOf([](TRLGraphicSurface& S) {
    auto* L = &S.Add(std::make_unique<TRLLineObject>());
    L->FFromPoint = {-3, 1125};
    L->FToPoint = {1001, -1};
    L->FPen.FWidth = 3;
    auto* Far = &S.Add(std::make_unique<TRLLineObject>());
    Far->FFromPoint = {1401, -2000};
    Far->FToPoint = {-13334, 1123};
  });
  EXPECT_TRUE(HasLines(C, {"2.25 w", "0 J", "[] 0 d", "0 0 0 RG", "-2.25 -1.5 m", "750.75 843 l", "S"})) << C;
  EXPECT_TRUE(HasLines(C, {"1050.75 2342.25 m", "-10000.5 0 l"})) << C;
}

TEST_F(PdfContent, ShapesAndClips) {
  const std::string C = ContentOf([](TRLGraphicSurface& S) {
    auto* Px = &S.Add(std::make_unique<TRLPixelObject>());
    Px->FBoundsRect = Rect(4, 8, 5, 9);
    Px->FColor = {0, 255, 0};
    S.SetClipRect(Rect(0, 0, 400, 200));
    auto* F = &S.Add(std::make_unique<TRLFillRectObject>());
    F->FBoundsRect = Rect(0, 1103, 96, 1123);
    F->FBrush.FColor = {255, 255, 255};
    auto* P = &S.Add(std::make_unique<TRLPolygonObject>());
    P->FPoints = {{0, 0}, {96, 0}, {96, 96}};
    P->FBrush.FColor = {0, 0, 255};
    P->FPen.FWidth = 1;
    // A polygon without points still writes its pen and brush setup and a lone b, with no path
    // before it. The expected text below pins this.
    auto* Empty = &S.Add(std::make_unique<TRLPolygonObject>());
    (void)Empty;
    auto* L = &S.Add(std::make_unique<TRLPolylineObject>());
    L->FPoints = {{0, 1123}, {8, 1115}};
    L->FPen.FStyle = MetaPenStyleClear;
    S.ResetClipRect();
  });
  // The clip opens with q and closes with Q, so everything recorded between SetClipRect and
  // ResetClipRect sits inside that pair, and the pixel before it stays outside. The pixel's y uses
  // its lower edge: (1123 - 9) * 0.75 = 835.5. The clear polyline gets width 0 and no dash line,
  // like the clear line in the dash test.
  EXPECT_EQ(C,
            "0 w\r\n0 J\r\n0 1 0 rg\r\n3 835.5 0.75 0.75 re\r\nf\r\n"
            "q\r\n0 692.25 300 150 re\r\nW n\r\n"
            "0 w\r\n1 1 1 rg\r\n0 0 72 15 re\r\nf\r\n"
            "0.75 w\r\n0 J\r\n[] 0 d\r\n0 0 0 RG\r\n0 0 1 rg\r\n"
            "0 842.25 m \r\n72 842.25 l \r\n72 770.25 l \r\nb\r\n"
            "0 w\r\n0 J\r\n[] 0 d\r\n0 0 0 RG\r\n0 0 0 rg\r\nb\r\n"
            "0 w\r\n0 J\r\n0 0 0 RG\r\n0 0 m \r\n6 6 l \r\nS\r\n"
            "Q\r\n");
}

TEST_F(PdfContent, Ellipse) {
  const std::string C = ContentOf([](TRLGraphicSurface& S) {
    auto* E = &S.Add(std::make_unique<TRLEllipseObject>());
    E->FBoundsRect = Rect(0, 1023, 200, 1123);  // centre (100, 1073), radii 100 and 50
    E->FBrush.FColor = {255, 255, 0};
  });
  const std::vector<std::string> L = Lines(C);
  ASSERT_EQ(L.size(), 6u);
  EXPECT_EQ(L[4], "1 1 0 rg");
  const std::string& Path = L[5];
  // Point 0 is the rightmost point; a quarter turn on, the page's bottom edge.
  EXPECT_EQ(Path.rfind("150 37.5 m 148.8606 30.9882 l ", 0), 0u) << Path;
  // The outline is a polygon of 36 points in steps of ten degrees: one m and 35 l, with b closing
  // it instead of a repeated first point. Point 1 has x (100 + 100 * cos 10°) * 0.75 = 148.8606,
  // and point 9 is the quarter turn at (75, 0).
  EXPECT_NE(Path.find(" l 75 0 l "), std::string::npos) << Path;
  EXPECT_EQ(Count(Path, " l "), 35);
  EXPECT_EQ(Path.substr(Path.size() - 4), " l b");
}

QImage Picture(int W, int H, QColor Fill) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(Fill);
  return I;
}

TEST_F(PdfContent, SamePictureWrittenOnce) {
  QImage Img = Picture(20, 1, QColor(0x12, 0xAB, 0xEF));
  Img.setPixelColor(19, 0, QColor(1, 2, 3));
  const std::string C = ContentOf([&](TRLGraphicSurface& S) {
    S.StretchDraw(Rect(0, 0, 96, 48), TGraphic{TGraphic::gkBitmap, Img});
    S.StretchDraw(Rect(96, 1075, 192, 1123), TGraphic{TGraphic::gkBitmap, Img});
  });
  // Length 5, image 6, then the page.
  EXPECT_EQ(File->Kids(), std::vector<int>{7});
  EXPECT_EQ(File->Offsets.size(), 9u);
  EXPECT_TRUE(HasLines(File->Object(6),
                       {"6 0 obj <<", "/Type/XObject", "/Subtype/Image", "/Width 20", "/Height 1",
                        "/ColorSpace/DeviceRGB", "/BitsPerComponent 8", "/Length 5 0 R",
                        "/Filter [/ASCIIHexDecode]", ">>", "stream"}));
  std::string Row;
  for (int I = 0; I < 19; ++I) Row += "12ABEF";
  Row += "010203";
  // Pixels are written as hex digits in red, green, blue order and broken after 84 digits. Twenty
  // pixels make 120 digits, so the second line holds 36.
  EXPECT_EQ(File->StreamOf(6), Row.substr(0, 84) + "\r\n" + Row.substr(84) + ">\r\n");
  // The stream length counts the line breaks and the end mark too: 84 digits, 2 for the break, 36
  // digits and 3 for the mark with its own break, 125 in all.
  EXPECT_EQ(File->Object(5), "5 0 obj\r\n" + std::to_string(84 + 2 + 36 + 3) + "\r\nendobj\r\n");
  EXPECT_TRUE(HasLines(File->Object(4), {"/XObject <<", "/Image1 6 0 R", ">>"}));
  // Each drawing moves to the lower left corner first and then scales the picture's unit square to
  // 72 by 36 points. The first one lands at (1123 - 48) * 0.75 = 806.25, the second on the page's
  // bottom edge at 0.
  EXPECT_EQ(C,
            "q\r\n1 0 0 1 0 806.25 cm\r\n72 0 0 36 0 0 cm\r\n/Image1 Do\r\nQ\r\n"
            "q\r\n1 0 0 1 72 0 cm\r\n72 0 0 36 0 0 cm\r\n/Image1 Do\r\nQ\r\n");
}

TEST_F(PdfContent, PictureEndingOnABreak) {
  // 28 pixels are two full lines of 84 digits: the end mark gets a line of its own.
  ContentOf([](TRLGraphicSurface& S) {
    S.StretchDraw(Rect(0, 0, 28, 1), TGraphic{TGraphic::gkBitmap, Picture(14, 2, Qt::black)});
  });
  const std::string Zeros(84, '0');
  EXPECT_EQ(File->StreamOf(4 + 2), Zeros + "\r\n" + Zeros + "\r\n>\r\n");
}

TEST_F(PdfContent, PicturesTellChecksumTwinsApart) {
  // Two different 2 x 1 bitmaps whose encoded forms share one CRC-16.
  const std::string A = GraphicToString(TGraphic{TGraphic::gkBitmap, Picture(2, 1, QColor(10, 20, 30))});
  const uint16_t Sum = TRLPDFFilter::ImageChecksum(A);
  // The first pixel's bytes follow the bitmap's pixel-data offset (after the 3-byte kind code).
  const size_t Pixels = 3 + (static_cast<uint8_t>(A[3 + 10]) | static_cast<uint8_t>(A[3 + 11]) << 8);
  std::string B = A;
  bool Found = false;
  // V is XORed into the first pixel's three bytes and starts at 1, so B always differs from A.
  // There are 2^24 patterns for only 2^16 sums, so a match turns up within the range.
  for (uint32_t V = 1; V < (1u << 24) && !Found; ++V) {
    B[Pixels] = static_cast<char>(A[Pixels] ^ (V & 255));
    B[Pixels + 1] = static_cast<char>(A[Pixels + 1] ^ ((V >> 8) & 255));
    B[Pixels + 2] = static_cast<char>(A[Pixels + 2] ^ (V >> 16));
    Found = TRLPDFFilter::ImageChecksum(B) == Sum;
  }
  ASSERT_TRUE(Found);
  ASSERT_NE(A, B);
  ContentOf([&](TRLGraphicSurface& S) {
    // A comes again after B to show that a repeated picture is still found once its twin has been
    // stored. The sum alone cannot tell them apart, so the data must be compared as well. The two
    // images are objects 6 and 8, each used as often as its data occurs.
    for (const std::string* Data : std::initializer_list<const std::string*>{&A, &B, &A}) {
      auto* I = &S.Add(std::make_unique<TRLImageObject>());
      I->FBoundsRect = Rect(0, 0, 20, 10);
      I->FData = *Data;
    }
  });
  EXPECT_TRUE(HasLines(File->Object(4), {"/XObject <<", "/Image1 6 0 R", "/Image2 8 0 R", ">>"}));
  EXPECT_NE(File->StreamOf(6), File->StreamOf(8));
  const std::string C = File->PageContent(0);
  EXPECT_EQ(Count(C, "/Image1 Do"), 2);
  EXPECT_EQ(Count(C, "/Image2 Do"), 1);
}

TEST_F(PdfContent, IconsAndEmptyPictures) {
  QImage Icon(2, 1, QImage::Format_ARGB32);
  Icon.setPixelColor(0, 0, QColor(255, 0, 0, 255));
  Icon.setPixelColor(1, 0, QColor(0, 0, 0, 0));  // transparent: the bitmap shows through
  const std::string C = ContentOf([&](TRLGraphicSurface& S) {
    auto* None = &S.Add(std::make_unique<TRLImageObject>());
    None->FData = "NIL";
    S.StretchDraw(Rect(0, 0, 20, 10), TGraphic{TGraphic::gkIcon, Icon});
  });
  EXPECT_EQ(Count(C, " Do"), 1);
  // The empty picture takes no object number, so the icon's image is still object 6. Its opaque
  // pixel is written as FF0000 and the transparent one as white, FFFFFF.
  EXPECT_EQ(File->StreamOf(6), "FF0000FFFFFF>\r\n");
}

}  // namespace
}  // namespace folha
