// SPDX-License-Identifier: GPL-3.0-or-later
// Painting recorded pages onto a QImage, checked by pixels. Text uses DejaVu
// Sans, pinned below, whose widths the cases are built on.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <functional>

#include "pages/RLError.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

const char* const kFont = "DejaVu Sans";
constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kRed = 0xFF0000, kGreen = 0x00FF00,
               kYellow = 0xFFFF00;

TRLMetaColor Meta(QRgb C) {
  return {static_cast<uint8_t>(qRed(C)), static_cast<uint8_t>(qGreen(C)), static_cast<uint8_t>(qBlue(C))};
}

QImage Blank(int W, int H, QRgb Fill = kWhite) {
  QImage I(W, H, QImage::Format_RGB32);
  I.fill(Fill);
  return I;
}

QRgb At(const QImage& I, int X, int Y) { return I.pixel(X, Y) & 0xFFFFFF; }

void Paint(QImage& Image, TRLGraphicSurface& Page, const TRect& R) {
  QPainter P(&Image);
  TCanvas C(&P);
  Page.PaintTo(C, R);
}

// Horizontal extent of non-background pixels in rows [Y0, Y1), or {-1, -1}.
std::pair<int, int> InkColumns(const QImage& I, int Y0, int Y1, QRgb Background = kWhite) {
  int L = -1, R = -1;
  for (int Y = Y0; Y < Y1; ++Y)
    for (int X = 0; X < I.width(); ++X)
      if (At(I, X, Y) != Background) {
        if (L < 0 || X < L) L = X;
        if (X > R) R = X;
      }
  return {L, R};
}

int InkRows(const QImage& I, int X, QRgb Ink = kBlack) {
  int N = 0;
  for (int Y = 0; Y < I.height(); ++Y) N += At(I, X, Y) == Ink;
  return N;
}

// Runs of equal colour along row Y from X0 to X1 (exclusive): (colour, length).
std::vector<std::pair<QRgb, int>> Runs(const QImage& I, int Y, int X0, int X1) {
  std::vector<std::pair<QRgb, int>> Out;
  for (int X = X0; X < X1; ++X) {
    const QRgb C = At(I, X, Y);
    if (Out.empty() || Out.back().first != C) Out.emplace_back(C, 0);
    ++Out.back().second;
  }
  return Out;
}

TRLTextObject* AddText(TRLGraphicSurface& S, const TRect& Bounds, const std::string& Text,
                       int32_t Size = 14) {
  auto* T = &S.Add(std::make_unique<TRLTextObject>());
  T->FBoundsRect = Bounds;
  T->FOrigin = {Bounds.Left, Bounds.Top};
  T->FText = Text;
  T->FFont.FNameIndex = T->FSurface->FontIndex(kFont);
  T->FFont.FSize = Size;
  T->FFont.FPixelsPerInch = 96;
  T->FBrush.FStyle = MetaBrushStyleClear;
  return T;
}

void AddFill(TRLGraphicSurface& S, const TRect& R, QRgb Color) {
  auto* F = &S.Add(std::make_unique<TRLFillRectObject>());
  F->FBoundsRect = R;
  F->FBrush.FColor = Meta(Color);
}

TRLLineObject* AddLine(TRLGraphicSurface& S, TPoint From, TPoint To, int Width,
                       uint8_t Style = MetaPenStyleSolid) {
  auto* L = &S.Add(std::make_unique<TRLLineObject>());
  L->FFromPoint = From;
  L->FToPoint = To;
  L->FPen.FWidth = Width;
  L->FPen.FStyle = Style;
  L->FBrush.FStyle = MetaBrushStyleClear;
  return L;
}

TEST(Paint, FontsArePinned) {
  ASSERT_EQ(QFontInfo(ToQFont(kFont, 14, 0)).family(), QString::fromLatin1(kFont));
}

TEST(Paint, MappingScalesEdgesPenWidthsAndFont) {
  TRLGraphicSurface Page;
  Page.FWidth = 100;
  Page.FHeight = 100;
  AddFill(Page, {10, 10, 20, 20}, kBlack);
  AddLine(Page, {0, 50}, {100, 50}, 2);  // scaled with X
  AddLine(Page, {0, 70}, {100, 70}, 1);  // never scaled
  AddText(Page, {10, 80, 100, 100}, "HH", 9)->FTextFlags = MetaTextFlagAutoSize;

  QImage Normal = Blank(100, 100);
  Paint(Normal, Page, {0, 0, 100, 100});
  QImage Wide = Blank(200, 100);
  Paint(Wide, Page, {0, 0, 200, 100});
  QImage Tall = Blank(100, 200);
  Paint(Tall, Page, {0, 0, 100, 200});

  EXPECT_EQ(InkColumns(Normal, 10, 20), std::make_pair(10, 19));
  EXPECT_EQ(InkColumns(Wide, 10, 20), std::make_pair(20, 39));
  EXPECT_EQ(InkRows(Normal, 90), 2 + 1);  // the two lines
  EXPECT_EQ(InkRows(Wide, 180), 4 + 1);

  // The font follows YScale only: the same text width twice as far right when
  // wide, twice as high when tall.
  const auto [NL, NR] = InkColumns(Normal, 80, 100);
  const auto [WL, WR] = InkColumns(Wide, 80, 100);
  EXPECT_EQ(WR - WL, NR - NL);
  EXPECT_NEAR(WL, 2 * 10 + (NL - 10), 1);
  auto InkHeight = [](const QImage& I, int Y0) {
    int Top = -1, Bottom = -1;
    for (int Y = Y0; Y < I.height(); ++Y)
      for (int X = 0; X < I.width(); ++X)
        if (At(I, X, Y) != kWhite) {
          if (Top < 0) Top = Y;
          Bottom = Y;
        }
    return Bottom - Top + 1;
  };
  const int H = InkHeight(Normal, 80);
  EXPECT_NEAR(InkHeight(Tall, 160), 2 * H, 2);

  // A surface without a width maps X one to one.
  Page.FWidth = 0;
  QImage NoWidth = Blank(200, 100);
  Paint(NoWidth, Page, {0, 0, 200, 100});
  EXPECT_EQ(InkColumns(NoWidth, 10, 20), std::make_pair(10, 19));
}

TEST(Paint, RecordedClipping) {
  TRLGraphicSurface Page;
  Page.FWidth = 100;
  Page.FHeight = 100;
  auto Clip = [&](const TRect& R) { (&Page.Add(std::make_unique<TRLSetClipRectObject>()))->FBoundsRect = R; };
  Clip({10, 10, 30, 30});
  AddFill(Page, {0, 0, 100, 100}, kRed);
  Clip({40, 40, 40, 90});  // zero width: no clipping at all, even of the page
  AddFill(Page, {0, 60, 240, 70}, kGreen);
  Page.Add(std::make_unique<TRLResetClipRectObject>());
  Page.Add(std::make_unique<TRLResetClipRectObject>());
  AddFill(Page, {0, 90, 100, 100}, kBlack);  // back to the page's own rectangle

  QImage I = Blank(120, 120);
  Paint(I, Page, {0, 0, 50, 100});  // half width: X maps to X / 2
  EXPECT_EQ(At(I, 5, 20), kRed);
  EXPECT_EQ(At(I, 4, 20), kWhite);
  EXPECT_EQ(At(I, 15, 20), kWhite);
  EXPECT_EQ(At(I, 20, 5), kWhite);
  EXPECT_EQ(At(I, 110, 65), kGreen);  // outside the page's rectangle too
  EXPECT_EQ(At(I, 49, 95), kBlack);
  EXPECT_EQ(At(I, 50, 95), kWhite);
  EXPECT_TRUE(Page.FClipStack.empty());
  EXPECT_EQ(Page.FClipRect, (TRect{0, 0, 50, 100}));
}

TEST(Paint, FixedTextIsCutAutoSizeTextIsNot) {
  for (const bool AutoSize : {false, true}) {
    TRLGraphicSurface Page;
    Page.FWidth = Page.FHeight = 100;
    auto* T = AddText(Page, {10, 10, 40, 40}, "WWWWWW");
    T->FTextFlags = AutoSize ? MetaTextFlagAutoSize : 0;
    T->FBrush.FStyle = MetaBrushStyleSolid;
    T->FBrush.FColor = Meta(kYellow);
    QImage I = Blank(100, 100);
    Paint(I, Page, {0, 0, 100, 100});
    const auto [L, R] = InkColumns(I, 0, 100);
    if (AutoSize) {
      EXPECT_GT(R, 60);
      // Only the text's own cell gets the background, not the rest of Bounds.
      EXPECT_EQ(At(I, 10, 38), kWhite);
      EXPECT_EQ(At(I, 15, 10), kYellow);
    } else {
      EXPECT_EQ(std::make_pair(L, R), std::make_pair(10, 39));
      EXPECT_EQ(At(I, 10, 39), kYellow);  // the whole rectangle is filled
      EXPECT_EQ(At(I, 39, 39), kYellow);
    }
  }
}

TEST(Paint, TextPlacementByAlignmentAndLayout) {
  // "abc " is 39 wide and a space 6 in DejaVu Sans 14 pt (18.67 px, design
  // advances); the cell of an opaque auto-size text shows where the text was placed.
  {
    QImage Probe = Blank(1, 1);
    QPainter P(&Probe);
    TCanvas C(&P);
    C.Font().Name = kFont;
    C.Font().SetSize(14);
    ASSERT_EQ(C.TextWidth("abc "), 39);
    ASSERT_EQ(C.TextWidth("abc"), 34);
    ASSERT_EQ(C.TextWidth(" "), 6);
    ASSERT_EQ(C.TextHeight("abc "), 22);
  }
  struct Case { TRLMetaTextAlignment Align; TRLMetaTextLayout Layout; int X, Y; };
  const Case Cases[] = {
      {MetaTextAlignmentRight, MetaTextLayoutTop, 64, 0},        // 100 - 39 + 3
      {MetaTextAlignmentCenter, MetaTextLayoutCenter, 33, 39},   // (100-39)/2+3, (100-22)/2
      {MetaTextAlignmentLeft, MetaTextLayoutBottom, 8, 78},      // origin 5 + 3, 100 - 22
  };
  for (const auto& C : Cases) {
    TRLGraphicSurface Page;
    Page.FWidth = Page.FHeight = 100;
    auto* T = AddText(Page, {0, 0, 100, 100}, "abc");
    T->FOrigin = {5, 0};
    T->FAlignment = C.Align;
    T->FLayout = C.Layout;
    T->FTextFlags = MetaTextFlagAutoSize;
    T->FBrush.FStyle = MetaBrushStyleSolid;
    T->FBrush.FColor = Meta(kYellow);
    QImage I = Blank(100, 100);
    Paint(I, Page, {0, 0, 100, 100});
    // The cell is the text without its trailing space: 34 x 22.
    const int Right = C.X + 34 - 1, Bottom = C.Y + 22 - 1;
    SCOPED_TRACE(testing::Message() << "alignment " << int(C.Align) << " layout " << int(C.Layout));
    EXPECT_EQ(At(I, C.X, C.Y), kYellow);
    EXPECT_EQ(At(I, Right, Bottom), kYellow);
    EXPECT_EQ(At(I, C.X - 1, C.Y), kWhite);
    EXPECT_EQ(At(I, Right + 1, Bottom), kWhite);
    if (C.Y > 0) {
      EXPECT_EQ(At(I, C.X, C.Y - 1), kWhite);
    }
    if (Bottom < 99) {
      EXPECT_EQ(At(I, C.X, Bottom + 1), kWhite);
    }
  }
}

TEST(Paint, JustifyWidensGapsFromTheLast) {
  std::string S = "a b c";
  int Pos = static_cast<int>(S.size());
  std::vector<std::string> Steps;
  for (int I = 0; I < 4; ++I) {
    ASSERT_TRUE(InsertJustifySpace(S, Pos));
    Steps.push_back(S);
  }
  EXPECT_EQ(Steps, (std::vector<std::string>{"a b  c", "a  b  c", "a  b   c", "a   b   c"}));

  struct Case { std::string In, Out; bool Inserted; };
  const Case Cases[] = {
      {"abc", "abc", false},          // no gap
      {"  abc", "  abc", false},      // leading blanks are no gap
      {"a b  ", "a  b  ", true},      // trailing blanks are never widened
      {"a\tb", "a \tb", true},        // tabs are blanks
  };
  for (const auto& C : Cases) {
    std::string T = C.In;
    int P = static_cast<int>(T.size());
    EXPECT_EQ(InsertJustifySpace(T, P), C.Inserted) << C.In;
    EXPECT_EQ(T, C.Out);
  }

  // On the canvas the last word is pushed against the right edge, and a text
  // without gaps stays where a left-aligned one would be.
  for (const std::string Text : {"a b c", "abc"}) {
    TRLGraphicSurface Page;
    Page.FWidth = 200;
    Page.FHeight = 30;
    auto* T = AddText(Page, {0, 0, 200, 30}, Text);
    T->FAlignment = MetaTextAlignmentJustify;
    T->FTextFlags = 0;
    QImage I = Blank(200, 30);
    Paint(I, Page, {0, 0, 200, 30});
    const auto [L, R] = InkColumns(I, 0, 30);
    EXPECT_LE(L, 5) << Text;
    if (Text == "abc") {
      EXPECT_LT(R, 40);
    } else {
      EXPECT_GT(R, 200 - 2 * 6 - 12);  // within a space or two of the edge
    }
  }
}

// Justification used to widen one gap and measure the whole line again, until
// the line was wider than its room; the one-pass count must give the very same
// line. The old loop is the reference here, over sizes, widths and scales.
TEST(Paint, JustifyInOnePassMatchesWideningSpaceBySpace) {
  auto Reference = [](TCanvas& C, const TRect& R, const std::string& Text) {
    std::string S = Text;
    const int X = R.Left + C.TextWidth(" ") / 2;
    int Pos = static_cast<int>(S.size()), Last = -1;
    for (;;) {
      const int Width = C.TextWidth(S + " ");
      if (Width > R.Right - X || Width == Last) break;
      Last = Width;
      if (!InsertJustifySpace(S, Pos)) break;
    }
    C.TextRect(R, X, R.Top, S);
  };
  const std::string Texts[] = {"a b c", "Produto de limpeza  com  \xE1gua", "  um dois  tr\xEAs  ",
                               "x\r\ny z", "iiii llll ffff"};
  int Compared = 0;
  for (const std::string& Text : Texts)
    for (const int Size : {5, 7, 9, 13, 30})
      for (const int Width : {40, 97, 200, 333, 790}) {
        QImage A = Blank(800, 50), B = Blank(800, 50);
        const TRect R{3, 2, 3 + Width, 48};
        for (QImage* I : {&A, &B}) {
          QPainter P(I);
          TCanvas C(&P);
          C.Brush().Style = bsClear;
          C.Font().Name = kFont;
          C.Font().SetSize(Size);
          if (I == &A)
            CanvasTextRectEx(C, R, R.Left, R.Top, Text, MetaTextAlignmentJustify, MetaTextLayoutTop, 0);
          else
            Reference(C, R, Text);
        }
        EXPECT_TRUE(A == B) << "\"" << Text << "\" at " << Size << " pt in " << Width << " px";
        ++Compared;
      }
  EXPECT_EQ(Compared, 125);
}

TEST(Paint, DashesOfWidePens) {
  struct Case { TPoint From, To; uint8_t BrushStyle; QRgb Gap; std::vector<std::pair<QRgb, int>> Row; };
  const QRgb G = kGreen;  // the image's background
  const Case Cases[] = {
      {{10, 50}, {200, 50}, MetaBrushStyleSolid, kWhite,
       {{G, 10}, {kBlack, 36}, {kWhite, 12}, {kBlack, 36}, {kWhite, 12}, {kBlack, 36},
        {kWhite, 12}, {kBlack, 36}, {kWhite, 10}, {G, 10}}},
      {{10, 50}, {200, 50}, MetaBrushStyleClear, G,
       {{G, 10}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12},
        {kBlack, 36}, {G, 20}}},
      // Starting 2000 periods of 48 pixels off the image, the dashes on it are
      // those of a walk from the start (only the visible stretch is walked).
      {{10 - 96000, 50}, {200, 50}, MetaBrushStyleClear, G,
       {{G, 10}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12},
        {kBlack, 36}, {G, 20}}},
      // From right to left the pattern starts at the start point.
      {{200, 50}, {10, 50}, MetaBrushStyleClear, G,
       {{G, 20}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12}, {kBlack, 36}, {G, 12},
        {kBlack, 36}, {G, 10}}},
  };
  for (const auto& C : Cases) {
    TRLGraphicSurface Page;
    Page.FWidth = 210;
    Page.FHeight = 100;
    auto* L = AddLine(Page, C.From, C.To, 3, MetaPenStyleDash);
    L->FBrush.FStyle = C.BrushStyle;
    L->FBrush.FColor = Meta(kWhite);
    QImage I = Blank(210, 100, G);
    Paint(I, Page, {0, 0, 210, 100});
    EXPECT_EQ(Runs(I, 50, 0, 210), C.Row) << C.From.X << " to " << C.To.X;
    EXPECT_EQ(InkRows(I, 20), 3);  // the pen's width across the line
  }
}

TEST(Paint, PicturesAndPixels) {
  QImage Red(50, 10, QImage::Format_RGB32);
  Red.fill(kRed);
  TGraphic Picture{TGraphic::gkBitmap, Red};
  for (const bool Integral : {true, false}) {
    TRLGraphicSurface Page;
    Page.FWidth = Page.FHeight = 200;
    auto* Image = &Page.Add(std::make_unique<TRLImageObject>());
    Image->FBoundsRect = {0, 0, 175, 20};
    Image->FData = GraphicToString(Picture);
    Image->FIntegralWidth = Integral;
    QImage I = Blank(200, 200);
    Paint(I, Page, {0, 0, 200, 200});
    // Integral width: 1 + 50 * (175 div 50) = 151 pixels.
    EXPECT_EQ(InkColumns(I, 0, 20), std::make_pair(0, Integral ? 150 : 174));
    EXPECT_EQ(InkRows(I, 5, kRed), 20);
  }

  // A pixel mapped to an empty rectangle still fills one device pixel.
  TRLGraphicSurface Page;
  Page.FWidth = Page.FHeight = 100;
  auto* Pixel = &Page.Add(std::make_unique<TRLPixelObject>());
  Pixel->FBoundsRect = {40, 40, 41, 41};
  Pixel->FColor = Meta(kBlack);
  QImage I = Blank(50, 50);
  Paint(I, Page, {0, 0, 50, 50});  // half size: 40..41 maps to 20..20
  EXPECT_EQ(InkColumns(I, 0, 50), std::make_pair(20, 20));
  EXPECT_EQ(InkRows(I, 20), 1);
  EXPECT_EQ(At(I, 20, 20), kBlack);
}

TEST(Paint, PenModesAsRasterOperations) {
  const QRgb Dest = 0x123456, Pen = 0x00FF0F;
  struct Case { uint8_t Mode; QRgb Result; };
  const Case Cases[] = {
      {MetaPenModeCopy, Pen},
      {MetaPenModeXor, Dest ^ Pen},
      {MetaPenModeNot, ~Dest & 0xFFFFFF},
      {MetaPenModeBlack, 0x000000},
      {MetaPenModeWhite, 0xFFFFFF},
      {MetaPenModeNop, Dest},
      {MetaPenModeMask, Dest & Pen},
      {MetaPenModeMerge, Dest | Pen},
      {MetaPenModeNotCopy, ~Pen & 0xFFFFFF},
      {MetaPenModeNotXor, ~(Dest ^ Pen) & 0xFFFFFF},
  };
  for (const auto& C : Cases) {
    TRLGraphicSurface Page;
    Page.FWidth = Page.FHeight = 20;
    auto* R = &Page.Add(std::make_unique<TRLRectangleObject>());
    R->FBoundsRect = {2, 2, 18, 18};
    R->FPen.FMode = C.Mode;
    R->FPen.FColor = Meta(Pen);
    R->FBrush.FColor = Meta(Pen);
    QImage I = Blank(20, 20, Dest);
    Paint(I, Page, {0, 0, 20, 20});
    EXPECT_EQ(At(I, 2, 10), C.Result) << "outline, mode " << int(C.Mode);
    EXPECT_EQ(At(I, 10, 10), C.Result) << "inside, mode " << int(C.Mode);
    EXPECT_EQ(At(I, 18, 10), Dest) << "right edge excluded, mode " << int(C.Mode);
  }
}

TEST(Paint, BrushStylesAsHatches) {
  // Counted over a 16 x 16 fill: full rows, full columns, and steps along the
  // two diagonals that stay inked ("\\" runs down from left to right, the
  // forward diagonal; "/" up, the backward one).
  struct Case { uint8_t Style; int Rows, Columns, Down, Up; };
  const Case Cases[] = {
      {MetaBrushStyleSolid, 16, 16, 15, 15},    {MetaBrushStyleClear, 0, 0, 0, 0},
      {MetaBrushStyleHorizontal, 2, 0, 0, 0},   {MetaBrushStyleVertical, 0, 2, 0, 0},
      {MetaBrushStyleFDiagonal, 0, 0, 15, 0},   {MetaBrushStyleBDiagonal, 0, 0, 0, 15},
      // Where the cross's row and column meet, two diagonal steps are inked.
      {MetaBrushStyleCross, 2, 2, 2, 0},        {MetaBrushStyleDiagCross, 0, 0, 15, 15},
  };
  for (const auto& C : Cases) {
    TRLGraphicSurface Page;
    Page.FWidth = Page.FHeight = 16;
    auto* F = &Page.Add(std::make_unique<TRLFillRectObject>());
    F->FBoundsRect = {0, 0, 16, 16};
    F->FBrush.FStyle = C.Style;
    F->FBrush.FColor = Meta(kBlack);
    QImage I = Blank(16, 16);
    Paint(I, Page, {0, 0, 16, 16});
    int Rows = 0, Columns = 0, Down = 0, Up = 0;
    for (int K = 0; K < 16; ++K) {
      Columns += InkRows(I, K) == 16;
      int InRow = 0;
      for (int X = 0; X < 16; ++X) InRow += At(I, X, K) == kBlack;
      Rows += InRow == 16;
    }
    for (int K = 0; K < 15; ++K) {
      Down += At(I, K, K) == kBlack && At(I, K + 1, K + 1) == kBlack;
      Up += At(I, 15 - K, K) == kBlack && At(I, 14 - K, K + 1) == kBlack;
    }
    EXPECT_EQ(std::vector<int>({Rows, Columns, Down, Up}),
              std::vector<int>({C.Rows, C.Columns, C.Down, C.Up}))
        << "brush style " << int(C.Style);
  }
}

TEST(Paint, FailingObjectLeavesNoClippingBehind) {
  TRLGraphicSurface Page;
  Page.FWidth = Page.FHeight = 100;
  (&Page.Add(std::make_unique<TRLSetClipRectObject>()))->FBoundsRect = {0, 0, 10, 10};
  auto* Broken = &Page.Add(std::make_unique<TRLImageObject>());
  Broken->FBoundsRect = {0, 0, 50, 50};
  Broken->FData = "BMPnot a bitmap";
  QImage I = Blank(100, 100);
  QPainter P(&I);
  TCanvas C(&P);
  EXPECT_THROW(Page.PaintTo(C, {0, 0, 100, 100}), ERLError);
  EXPECT_FALSE(C.HasClip());
  EXPECT_FALSE(P.hasClipping());
  EXPECT_TRUE(Page.FClipStack.empty());
}

}  // namespace
}  // namespace folha

int main(int argc, char** argv) {
  // Test discovery runs this without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
