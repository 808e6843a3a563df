// SPDX-License-Identifier: GPL-3.0-or-later
// Text widths from the face file's advances against Qt's own unhinted measure, and
// moving objects between surfaces against copying them.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <random>

#include "PagesTestUtil.h"
#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "pages/RLMetaVCL.h"

using namespace folha;

namespace {

TFont MakeFont(const char* Name, int Points, uint8_t Style) {
  TFont F;
  F.Name = Name;
  F.SetSize(Points);
  F.Style = Style;
  return F;
}

}  // namespace

TEST(Measure, TextWidthIsTheFacesDesignAdvances) {
  // Against Qt's own measure of the same face unhinted, which adds FreeType's
  // unhinted advances at the pixel size and rounds the sum: random texts of
  // printable characters, and texts where kerning or ligatures would show.
  std::mt19937 Rng(12345);
  std::vector<std::string> Texts = {"",
                                    " ",
                                    "AV To Wa fi ffl LT Yo",
                                    "Relat\xf3rios Gerenciais ",
                                    "1.234,56 ",
                                    "\xc7\xc3O \xe9\xe8\xea \xbd\xbc",
                                    "\x80 euro \x85 \x96 \x97 ",
                                    std::string(200, 'W')};
  for (int I = 0; I < 300; ++I) {
    std::string T(static_cast<size_t>(Rng() % 40), ' ');
    for (char& C : T) {
      C = static_cast<char>(I % 3 == 0 ? 0xA0 + Rng() % 0x60 : 0x20 + Rng() % 0x5F);
      if (C == '\xAD') C = '-';  // a soft hyphen Qt shows only where a line breaks
    }
    Texts.push_back(T);
  }
  for (const char* Name : {"Verdana", "Arial", "Courier New", "Times New Roman", "DejaVu Sans"})
    for (int Points : {7, 8, 9, 12, 20})
      for (uint8_t Style : {uint8_t(0), uint8_t(fsBold), uint8_t(fsItalic), uint8_t(fsBold | fsItalic)}) {
        const TFont F = MakeFont(Name, Points, Style);
        QFont Q = ToQFont(F);
        Q.setHintingPreference(QFont::PreferNoHinting);
        const QFontMetrics Reference(Q);
        for (const std::string& T : Texts) {
          ASSERT_EQ(RLTextWidth(F, T), Reference.horizontalAdvance(FromAnsi(T)))
              << Name << " " << Points << "pt style " << int(Style) << " text \"" << T << "\"";
          int W = -1, H = -1;
          RLTextExtent(F, T, W, H);
          ASSERT_EQ(W, RLTextWidth(F, T)) << Name << " " << Points << "pt text \"" << T << "\"";
          ASSERT_EQ(H, Reference.height()) << Name << " " << Points << "pt";
        }
      }
  // DejaVu Sans (ascent 1901/2048 em, descent 483/2048) at 9, 11 and 12
  // pixels: each part rounded.
  EXPECT_EQ(RLTextHeight(MakeFont("Verdana", 7, 0), "x"), 10);  // 8.35 + 2.12
  EXPECT_EQ(RLTextHeight(MakeFont("Verdana", 8, 0), "x"), 13);  // 10.21 + 2.59
  EXPECT_EQ(RLTextHeight(MakeFont("Verdana", 9, 0), "x"), 14);  // 11.14 + 2.83
  // Control bytes take no room, as in the painter and the PDF (Qt would widen a tab).
  const TFont V = MakeFont("Verdana", 8, 0);
  EXPECT_EQ(RLTextWidth(V, "tab\there\x01"), RLTextWidth(V, "tabhere"));
}

namespace {

// A band surface as the report records one: a font table of its own, texts in
// two fonts, a shape, a clip pair, and an object outside the copied area.
void FillBand(TRLGraphicSurface& S) {
  S.FWidth = 700;
  S.FHeight = 30;
  S.Font().Name = "Arial";
  S.Polygon({{10, 2}, {690, 2}, {690, 20}, {10, 20}});
  S.Font().Name = "Verdana";
  S.TextRectEx(Rect(20, 0, 200, 12), 22, 0, "ABC-1", 1, 1, 5);
  S.Font().Name = "VERDANA";  // same table entry
  S.Font().Style = fsBold;
  S.TextRectEx(Rect(300, 0, 500, 12), 302, 0, "Descri\xe7\xe3o", 2, 1, 4);
  S.SetClipRect(Rect(0, 0, 5, 5));
  S.ResetClipRect();
  S.Font().Name = "Arial";
  S.TextRectEx(Rect(800, 40, 900, 50), 800, 40, "outside", 1, 1, 5);
}

}  // namespace

TEST(Move, MovingGivesWhatCopyingGives) {
  for (bool Whole : {false, true}) {
    SCOPED_TRACE(Whole ? "MoveSurface" : "MoveRect");
    TRLGraphicSurface Copied, Moved, BandA, BandB;
    for (TRLGraphicSurface* P : {&Copied, &Moved}) {
      P->FWidth = 794;
      P->FHeight = 1123;
      P->Font().Name = "Courier New";  // the page's table starts elsewhere
      P->TextRectEx(Rect(0, 0, 10, 10), 0, 0, "head", 1, 1, 5);
    }
    FillBand(BandA);
    FillBand(BandB);
    const TRect Dest = Rect(19, 100, 719, 130), Source = Rect(0, 0, 700, 30);
    if (Whole) {
      Copied.DrawSurface(3, 4, BandA);
      Moved.MoveSurface(3, 4, BandB);
    } else {
      Copied.CopyRect(Dest, BandA, Source);
      Moved.MoveRect(Dest, BandB, Source);
    }
    EXPECT_EQ(test::SurfaceBytes(Moved), test::SurfaceBytes(Copied));
    ASSERT_EQ(Moved.ObjectCount(), Copied.ObjectCount());
    for (int I = 0; I < Moved.ObjectCount(); ++I) {
      EXPECT_EQ(Moved.Objects(I)->FSurface, &Moved);
    }
    EXPECT_EQ(static_cast<TRLTextObject*>(Moved.Objects(Whole ? 2 : 3))->FontName(), "Verdana");
    // Only what met the area left the band; freeing the band leaves the page whole.
    EXPECT_EQ(BandB.ObjectCount(), Whole ? 0 : 1);
    BandB.Clear();
    EXPECT_EQ(test::SurfaceBytes(Moved), test::SurfaceBytes(Copied));
  }
}

TEST(Move, ScaledOrDamagedSourcesAreCopied) {
  TRLGraphicSurface Band, Page, Expected;
  FillBand(Band);
  // Scaled: copied, the band keeps its objects.
  Page.MoveRect(Rect(0, 0, 350, 15), Band, Rect(0, 0, 700, 30));
  Expected.CopyRect(Rect(0, 0, 350, 15), Band, Rect(0, 0, 700, 30));
  EXPECT_EQ(test::SurfaceBytes(Page), test::SurfaceBytes(Expected));
  EXPECT_EQ(Band.ObjectCount(), 6);
  // A font index outside the band's table fails as the copy does, moving nothing.
  static_cast<TRLTextObject*>(Band.Objects(1))->FFont.FNameIndex = 9;
  TRLGraphicSurface Other;
  EXPECT_THROW(Other.MoveRect(Rect(0, 0, 700, 30), Band, Rect(0, 0, 700, 30)), ERLError);
  EXPECT_THROW(Other.MoveSurface(0, 0, Band), ERLError);
  EXPECT_EQ(Band.ObjectCount(), 6);
  EXPECT_EQ(Band.Objects(1)->FSurface, &Band);
  // Onto itself: a copy, as DrawSurface.
  TRLGraphicSurface Self;
  FillBand(Self);
  Self.MoveSurface(0, 0, Self);
  EXPECT_EQ(Self.ObjectCount(), 12);
}
