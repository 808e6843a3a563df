// SPDX-License-Identifier: GPL-3.0-or-later
// Page surfaces: recording, copying, page cuts, macros and the conversions.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "PagesTestUtil.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "pages/RLMetaVCL.h"

namespace folha {
namespace {

// A page with one object of every kind the recording operations make, and a few more.
void RecordSample(TRLGraphicSurface& S) {
  S.FWidth = 794;
  S.FHeight = 1123;
  S.SetOrientation(MetaOrientationPortrait);
  S.SetPaperWidth(210);
  S.Font().Name = "Verdana";
  S.FillRect(Rect(0, 0, 100, 20));
  S.Pen().Width = 3;
  S.Rectangle(5, 6, 7, 8);
  S.Polygon({{10, 10}, {20, 30}, {5, 15}});
  // Objects are numbered in recording order: fill 0, rectangle 1, polygon 2, this text 3. The
  // round-trip test reads Objects(3) and expects this text in Verdana, so anything recorded
  // earlier would shift the index it uses.
  S.TextRectEx(Rect(0, 40, 300, 54), 2, 41, "Página {LastPageNumber}", 1, 1, 5);
  // A second font name gives the font table two entries, so comparing FFonts after a load covers
  // their order too.
  S.Font().Name = "ARIAL";
  S.TextRectEx(Rect(0, 60, 300, 74), 2, 61, "segunda", 3, 3, 4);
  // The clip must be open before ResetClipRect below, which throws when no clip is set.
  S.SetClipRect(Rect(1, 1, 50, 50));
  QImage Img(4, 3, QImage::Format_RGB32);
  Img.fill(Qt::red);
  S.Draw(3, 4, TGraphic{TGraphic::gkBitmap, Img});
  S.ResetClipRect();
  // Add takes ownership and hands back a reference, so the fields are filled in while the object
  // already belongs to the surface.
  auto* L = &S.Add(std::make_unique<TRLLineObject>());
  L->FFromPoint = {1, 2};
  L->FToPoint = {3, 4};
  auto* PL = &S.Add(std::make_unique<TRLPolylineObject>());
  PL->FPoints = {{1, 1}, {2, 2}};
  S.Add(std::make_unique<TRLPixelObject>());
  S.Add(std::make_unique<TRLEllipseObject>());
}

TEST(Surface, SaveLoadRoundTripKeepsEverything) {
  TRLGraphicSurface S;
  RecordSample(S);
  const std::string Bytes = test::SurfaceBytes(S);
  TRLGraphicSurface T;
  T.Add(std::make_unique<TRLPixelObject>());  // loading replaces what was there
  TRLMemoryStream M(Bytes);
  T.LoadFromStream(M);
  EXPECT_FALSE(T.FModified);
  EXPECT_EQ(T.FWidth, 794);
  EXPECT_EQ(T.FHeight, 1123);
  EXPECT_EQ(T.FMacros.Lines(), S.FMacros.Lines());
  EXPECT_EQ(T.FFonts, S.FFonts);
  ASSERT_EQ(T.ObjectCount(), S.ObjectCount());
  for (int I = 0; I < S.ObjectCount(); ++I) {
    EXPECT_EQ(T.Objects(I)->Kind(), S.Objects(I)->Kind()) << I;
    // A loaded object has to point at the surface that now holds it, not at the one it was saved
    // from.
    EXPECT_EQ(T.Objects(I)->FSurface, &T);
  }
  // Saving the loaded page again must give the same bytes. This covers saved fields that the
  // checks above do not compare one by one.
  EXPECT_EQ(test::SurfaceBytes(T), Bytes);
  auto* Text = static_cast<TRLTextObject*>(T.Objects(3));
  EXPECT_EQ(Text->FText, "Página {LastPageNumber}");
  EXPECT_EQ(Text->FontName(), "Verdana");
}

TEST(Surface, PolygonBoundsAndFontTable) {
  TRLGraphicSurface S;
  S.Polygon({{7, 9}});
  // The bounds reach one unit past the outermost points on each side, so the single point 7,9
  // still gets a 2 by 2 rectangle. Below, x runs 5..20 and becomes 4..21, and y runs 10..30 and
  // becomes 9..31.
  EXPECT_EQ(S.Objects(0)->FBoundsRect, Rect(6, 8, 8, 10));
  S.Polygon({{10, 10}, {20, 30}, {5, 15}});
  EXPECT_EQ(S.Objects(1)->FBoundsRect, Rect(4, 9, 21, 31));

  S.Font().Name = "Arial";
  S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, "a", 1, 1, 5);
  S.Font().Name = "ARIAL";
  S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, "b", 1, 1, 5);
  S.Font().Name = "Verdana";
  S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, "c", 1, 1, 5);
  // Font names are matched without regard to letter case and the first spelling stays. "ARIAL"
  // therefore adds no entry, and its text, object 3 after the two polygons and "a", gets index 0.
  EXPECT_EQ(S.FFonts, (std::vector<std::string>{"Arial", "Verdana"}));
  EXPECT_EQ(static_cast<TRLTextObject*>(S.Objects(3))->FFont.FNameIndex, 0);

  static_cast<TRLTextObject*>(S.Objects(4))->FFont.FNameIndex = 7;  // as damaged data would
  EXPECT_THROW(static_cast<TRLTextObject*>(S.Objects(4))->FontName(), ERLError);
}

TEST(Surface, RecordingCopiesTheCurrentAttributes) {
  TRLGraphicSurface S;
  S.Pen().Color = clRed;
  S.Pen().Mode = 99;  // out of range: copy
  S.Pen().Style = psDash;
  S.Brush().Style = bsClear;
  S.Rectangle(0, 0, 1, 1);
  S.Pen().Color = clBlue;  // later changes do not reach recorded objects
  auto* R = static_cast<TRLRectangleObject*>(S.Objects(0));
  EXPECT_EQ(R->FPen.FColor, (TRLMetaColor{255, 0, 0}));
  EXPECT_EQ(R->FPen.FMode, MetaPenModeCopy);
  EXPECT_EQ(R->FPen.FStyle, MetaPenStyleDash);
  EXPECT_EQ(R->FBrush.FStyle, MetaBrushStyleClear);
  // The test sets no brush colour, so this is the default white, recorded even though the brush
  // style is clear.
  EXPECT_EQ(R->FBrush.FColor, (TRLMetaColor{255, 255, 255}));
  EXPECT_TRUE(S.FModified);

  // System colours are resolved through the palette at the moment of recording.
  QPalette Saved = QGuiApplication::palette();
  QPalette P = Saved;
  // clWindow is looked up in the Base role of the active group. The second change to Base, made
  // after FillRect, must not reach the recorded brush.
  P.setColor(QPalette::Active, QPalette::Base, QColor(1, 2, 3));
  QGuiApplication::setPalette(P);
  S.Brush().Color = clWindow;
  S.FillRect(Rect(0, 0, 1, 1));
  P.setColor(QPalette::Active, QPalette::Base, QColor(9, 9, 9));
  QGuiApplication::setPalette(P);
  EXPECT_EQ(static_cast<TRLFillRectObject*>(S.Objects(1))->FBrush.FColor, (TRLMetaColor{1, 2, 3}));
  // The palette belongs to the whole application, so it is put back for the tests that run later
  // in the same process.
  QGuiApplication::setPalette(Saved);

  S.Font().Style = fsBold | fsItalic | 0x30;  // only four style bits are kept
  S.Font().Pitch = fpFixed;
  // The two conversions number their choices differently: centre is 2 for alignment but 1 for
  // layout.
  S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, "x", ToMetaTextAlignment(2), ToMetaTextLayout(1), 4);
  auto* T = static_cast<TRLTextObject*>(S.Objects(2));
  EXPECT_EQ(T->FFont.FStyle, MetaFontStyleBold | MetaFontStyleItalic);
  EXPECT_EQ(T->FFont.FPitch, MetaFontPitchFixed);
  EXPECT_EQ(T->FAlignment, MetaTextAlignmentCenter);
  EXPECT_EQ(T->FLayout, MetaTextLayoutCenter);
  EXPECT_EQ(ToMetaTextLayout(2), MetaTextLayoutBottom);
  // Codes outside the known range fall back to top for the layout and left for the alignment.
  EXPECT_EQ(ToMetaTextLayout(7), MetaTextLayoutTop);
  EXPECT_EQ(ToMetaTextAlignment(-1), MetaTextAlignmentLeft);
}

TEST(Surface, GroupCounter) {
  TRLGraphicSurface S;
  // The counter is shared by all surfaces and may have moved in earlier tests, so the checks are
  // relative to its present value. An object takes the group that is current when it is added;
  // starting a new group leaves earlier objects alone.
  const int32_t Before = CurrentGroupId();
  S.Add(std::make_unique<TRLPixelObject>());
  const int32_t G = NewGroupId();
  EXPECT_EQ(G, Before + 1);
  S.Add(std::make_unique<TRLPixelObject>());
  S.Add(std::make_unique<TRLPixelObject>());
  EXPECT_EQ(S.Objects(0)->FGroupId, Before);
  EXPECT_EQ(S.Objects(1)->FGroupId, G);
  EXPECT_EQ(S.Objects(2)->FGroupId, G);
}

TEST(Surface, MacroResolution) {
  TRLGraphicSurface S;
  S.FMacros.SetValue("b", "B");
  S.FMacros.SetValue("Page", "{b}");
  struct TCase { const char* Text; const char* Shown; };
  const TCase Cases[] = {
      {"{b}-{B}", "B-B"},                    // names ignore letter case
      {"{a{b}}", "{a{b}}"},                  // the name is "a{b"; search goes on after its brace
      {"x{b", "x{b"},                        // no closing brace
      {"{nothing} {}", "{nothing} {}"},      // unknown and empty names stay
      {"{Page}", "{b}"},                     // a value is not scanned again
      {"{LastPageNumber} de {lastpagenumber}", "{LastPageNumber} de {lastpagenumber}"},  // no store yet
  };
  for (const auto& C : Cases) {
    S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, C.Text, 1, 1, 5);
    // Each case appends one more text to the same surface, so the last object is the one that
    // belongs to the current case.
    EXPECT_EQ(static_cast<TRLTextObject*>(S.Objects(S.ObjectCount() - 1))->GetDisplayText(), C.Shown) << C.Text;
  }

  // Once the page is in a store with the macro, the same object shows the number.
  TRLGraphicStorage Store;
  auto P = std::make_unique<TRLGraphicSurface>();
  P->TextRectEx(Rect(0, 0, 1, 1), 0, 0, "{LastPageNumber} de {lastpagenumber}", 1, 1, 5);
  Store.Add(std::move(P));
  // With 5 as the first number and 16 as the last, the text must show 16: the macro gives the last
  // page's number, not a count of pages. Both numbers are set after the page was added, so macros
  // are resolved when the text is asked for, not when it is recorded.
  Store.SetFirstPageNumber(5);
  Store.SetLastPageNumber(16);
  EXPECT_EQ(static_cast<TRLTextObject*>(Store.Pages(0)->Objects(0))->GetDisplayText(), "16 de 16");
  // Page macros come before store macros.
  Store.Pages(0)->FMacros.SetValue("LASTPAGENUMBER", "7");
  EXPECT_EQ(static_cast<TRLTextObject*>(Store.Pages(0)->Objects(0))->GetDisplayText(), "7 de 7");
}

TEST(Surface, MacroListsAndTypedValues) {
  TRLGraphicSurface S;
  // Without any macro the typed getters give their defaults, 1 for the orientation and 0 for the
  // width.
  EXPECT_EQ(S.Orientation(), 1);
  EXPECT_EQ(S.PaperWidth(), 0);
  // The typed setters write into the macro list, as text with four decimals for the sizes, so the
  // getters read back whatever that list holds.
  S.SetPaperWidth(215.9);
  S.SetPaperHeight(297);
  S.FMacros.SetValue("Orientation", "landscape");  // not a number: default
  EXPECT_EQ(S.FMacros.Lines(),
            (std::vector<std::string>{"PaperWidth=215.9000", "PaperHeight=297.0000", "Orientation=landscape"}));
  EXPECT_EQ(S.Orientation(), 1);
  EXPECT_DOUBLE_EQ(S.PaperWidth(), 215.9);
  // An empty value removes the entry, and the name is matched without regard to letter case, so
  // PaperWidth goes and two lines remain.
  S.FMacros.SetValue("paperwidth", "");
  EXPECT_EQ(S.FMacros.Lines().size(), 2u);
  S.SetOrientation(2);
  EXPECT_EQ(S.Orientation(), 2);
  EXPECT_EQ(S.FMacros.Lines().back(), "Orientation=2");
}

TEST(Surface, FindFreeRow) {
  TRLGraphicSurface S;
  S.TextRectEx(Rect(0, 100, 10, 120), 0, 0, "a", 1, 1, MetaTextFlagKeepWhole);
  // Auto-size does not cancel keep-whole: 92 lies inside b and moves up to 90. With auto-size
  // alone, as in c, a row at 60 stays put.
  S.TextRectEx(Rect(0, 90, 10, 110), 0, 0, "b", 1, 1, MetaTextFlagKeepWhole | MetaTextFlagAutoSize);
  S.TextRectEx(Rect(0, 50, 10, 95), 0, 0, "c", 1, 1, MetaTextFlagAutoSize);  // may be cut
  S.TextRectEx(Rect(0, -5, 10, 30), 0, 0, "d", 1, 1, MetaTextFlagKeepWhole);
  S.FillRect(Rect(0, 0, 10, 1000));  // not text: never moves the row
  struct TCase { int32_t Near; bool Ok; int32_t Free; };
  const TCase Cases[] = {
      {115, true, 90},  // into a, up to its top 100, which lies inside b
      {90, true, 90},   // a text's top is not inside it
      {120, true, 120}, // nor is its bottom
      {92, true, 90},
      {60, true, 60},   // c has no keep-whole flag
      {20, false, -5},  // ends at or above 0
      {0, false, -5},
  };
  for (const auto& C : Cases) {
    // The starting value differs from every expected one, which shows that FindFreeRow also writes
    // its result when it returns false.
    int32_t Free = -999;
    EXPECT_EQ(S.FindFreeRow(C.Near, Free), C.Ok) << C.Near;
    EXPECT_EQ(Free, C.Free) << C.Near;
  }
}

TEST(Surface, ScaleRoundsHalvesToEvenAndScalesPens) {
  EXPECT_EQ(RLRound(2.5), 2);
  EXPECT_EQ(RLRound(3.5), 4);
  EXPECT_EQ(RLRound(-2.5), -2);
  // Too large a value stops at the top of the 32-bit range; a plain cast of such a double to
  // int32_t is undefined in C++.
  EXPECT_EQ(RLRound(1e30), INT32_MAX);
  TRLGraphicSurface S;
  auto* L = &S.Add(std::make_unique<TRLLineObject>());
  L->FBoundsRect = Rect(5, 7, 9, 11);  // x 0.5: 2.5 3.5 4.5 5.5
  L->FFromPoint = {5, 7};
  L->FToPoint = {9, 11};
  L->FPen.FWidth = 1;
  L->Scale(0.5, 0.5);
  // Halves go to the even neighbour: 2.5 to 2, 3.5 to 4, 4.5 to 4 and 5.5 to 6.
  EXPECT_EQ(L->FBoundsRect, Rect(2, 4, 4, 6));
  EXPECT_EQ(L->FFromPoint, (TPoint{2, 4}));
  EXPECT_EQ(L->FToPoint, (TPoint{4, 6}));
  // Half of 1 would round to 0, but the pen keeps a width of 1.
  EXPECT_EQ(L->FPen.FWidth, 1);
  TRLMetaPen P;
  // A width of 0 stays 0 and is not raised to the minimum of 1. That minimum shows further down,
  // where 1 times 0.25 still gives 1.
  P.FWidth = 0;
  P.Scale(3);
  EXPECT_EQ(P.FWidth, 0);
  P.FWidth = 1;
  P.Scale(0.25);
  EXPECT_EQ(P.FWidth, 1);
  P.FWidth = 10;
  P.Scale(0.25);
  EXPECT_EQ(P.FWidth, 2);  // 2.5

  S.TextRectEx(Rect(0, 0, 10, 10), 3, 5, "t", 1, 1, 5);
  auto* T = static_cast<TRLTextObject*>(S.Objects(1));
  T->FFont.FSize = 9;
  // The font size follows the vertical factor: 9 times 0.5 is 4.5, which rounds to 4, where the
  // horizontal factor would give 18. The origin uses both factors, 3 to 6 across and 5 to 2.5, so
  // 2, down.
  T->Scale(2, 0.5);
  EXPECT_EQ(T->FOrigin, (TPoint{6, 2}));
  EXPECT_EQ(T->FFont.FSize, 4);  // 4.5
}

TEST(Surface, CopyRectAndDrawSurface) {
  TRLGraphicSurface Band;
  Band.Polygon({{10, 10}, {20, 20}});      // bounds 9..21: inside
  Band.FillRect(Rect(0, 0, 10, 5));        // touches the region's top edge only
  Band.FillRect(Rect(5, 5, 5, 8));         // zero width
  Band.SetClipRect(Rect(4, 4, 6, 6));      // clip marks are copied like others
  Band.ResetClipRect();
  Band.FillRect(Rect(100, 100, 200, 200)); // outside
  const std::string Before = test::SurfaceBytes(Band);

  TRLGraphicSurface Page;
  Page.FWidth = 794;
  Page.FHeight = 1123;
  // Source and target are both 40 by 40, so this copy only moves things, by 100 across and 300 - 5
  // = 295 down: the point 10,10 lands on 110,305. The copy is wrapped in a clip to the target
  // rectangle, which adds the first and last of the five objects.
  Page.CopyRect(Rect(100, 300, 140, 340), Band, Rect(0, 5, 40, 45));
  // set clip, polygon, set clip, reset clip, reset clip
  ASSERT_EQ(Page.ObjectCount(), 5);
  EXPECT_EQ(Page.Objects(0)->Kind(), TRLObjectKind::SetClipRect);
  EXPECT_EQ(Page.Objects(0)->FBoundsRect, Rect(100, 300, 140, 340));
  auto* Poly = static_cast<TRLPolygonObject*>(Page.Objects(1));
  EXPECT_EQ(Poly->FPoints, (TRLMetaPointArray{{110, 305}, {120, 315}}));
  EXPECT_EQ(Poly->FBoundsRect, Rect(109, 304, 121, 316));
  EXPECT_EQ(Page.Objects(2)->Kind(), TRLObjectKind::SetClipRect);
  EXPECT_EQ(Page.Objects(4)->Kind(), TRLObjectKind::ResetClipRect);
  // The closing mark carries the rectangle of the clip it ends.
  EXPECT_EQ(Page.Objects(4)->FBoundsRect, Rect(100, 300, 140, 340));
  // The copied clip pair nests inside the outer one and both are closed, so the clip returns to
  // the full page size set above.
  EXPECT_TRUE(Page.FClipStack.empty());
  EXPECT_EQ(Page.FClipRect, Rect(0, 0, 794, 1123));

  // Scaled copy: half size.
  TRLGraphicSurface Half;
  Half.CopyRect(Rect(0, 0, 20, 20), Band, Rect(0, 5, 40, 45));
  // Half of 10 - 5 is 2.5, which RLRound would take to 2, yet y is 3. That fits rounding the two
  // parts separately: the point scales to 5, the region's top to 2.5 and so 2, and 5 - 2 is 3. The
  // second point gives 10 - 2 = 8.
  EXPECT_EQ(static_cast<TRLPolygonObject*>(Half.Objects(1))->FPoints, (TRLMetaPointArray{{5, 3}, {10, 8}}));

  Page.DrawSurface(1000, 1000, Band);
  // Unlike CopyRect, DrawSurface takes every object, including the zero-width and far-off fills,
  // and adds no clip pair of its own.
  EXPECT_EQ(Page.ObjectCount(), 5 + Band.ObjectCount());
  EXPECT_EQ(static_cast<TRLPolygonObject*>(Page.Objects(5))->FPoints[0], (TPoint{1010, 1010}));
  Page.Objects(5)->Scale(3, 3);
  EXPECT_EQ(test::SurfaceBytes(Band), Before);  // the source is untouched, point lists included

  // The source region runs from 3 to 3, so it has no width to scale from.
  EXPECT_THROW(Page.CopyRect(Rect(0, 0, 1, 1), Band, Rect(3, 3, 3, 9)), ERLError);
  EXPECT_THROW(Half.ResetClipRect(), ERLError);
}

TEST(Surface, ClearFreesObjectsAndKeepsClipState) {
  TRLGraphicSurface S;
  S.FWidth = 50;
  S.FHeight = 60;
  S.FillRect(Rect(0, 0, 1, 1));
  S.SetClipRect(Rect(1, 1, 2, 2));
  S.Font().Name = "Arial";
  S.TextRectEx(Rect(0, 0, 1, 1), 0, 0, "x", 1, 1, 5);
  S.SetPaperWidth(210);
  EXPECT_EQ(S.ObjectCount(), 3);
  // The flag is lowered first, so that only Clear itself can have raised it again.
  S.FModified = false;
  S.Clear();
  EXPECT_EQ(S.ObjectCount(), 0);
  EXPECT_TRUE(S.FFonts.empty());
  EXPECT_TRUE(S.FMacros.Lines().empty());  // a page loaded into a used surface gets only its own
  EXPECT_TRUE(S.FModified);
  // The clip mark is gone with the other objects, but the clip rectangle and the entry pushed by
  // SetClipRect stay in force.
  EXPECT_EQ(S.FClipRect, Rect(1, 1, 2, 2));
  EXPECT_EQ(S.FClipStack.size(), 1u);
}

TEST(Surface, TextMeasuring) {
  TFont F;
  F.Name = "Verdana";
  F.SetSize(9);
  F.Style = fsBold;
  // The height is the size in pixels with a minus sign: 9 * 96 / 72 = 12.
  EXPECT_EQ(F.Height, -12);
  EXPECT_EQ(ToQFont(F).pixelSize(), 12);
  EXPECT_EQ(ToQFont(F).styleStrategy() & QFont::PreferNoShaping, QFont::PreferNoShaping);
  TRLGraphicSurface S;
  S.SetFont(F);
  // The expected pixel counts depend on the font that Verdana resolves to and on the text engine,
  // so a different font setup can change them. The hex escape ends at the "r"; a hex digit there
  // would be read as part of it.
  EXPECT_EQ(S.TextWidth("Relat\xf3rios Gerenciais "), 148);
  EXPECT_EQ(S.TextHeight("Relat\xf3rios Gerenciais "), 14);
  // No ligature: "fi" is as wide as its two letters.
  EXPECT_EQ(S.TextWidth("fi"), S.TextWidth("f") + S.TextWidth("i"));
  EXPECT_EQ(MulDiv(7, 96, 72), 9);
  // -3 / 2 is -1.5, where plain integer division would cut off to -1.
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);  // halves away from zero
}

TEST(Surface, Pictures) {
  EXPECT_EQ(GraphicToString(TGraphic{}), "NIL");
  EXPECT_EQ(StringToGraphic("").Kind, TGraphic::gkNone);
  EXPECT_EQ(StringToGraphic("NIL").Kind, TGraphic::gkNone);
  // An unknown prefix quietly gives no picture, like an empty string or "NIL". Only a known prefix
  // with unreadable data throws, as checked further down.
  EXPECT_EQ(StringToGraphic("PNGxxxx").Kind, TGraphic::gkNone);

  QImage Img(5, 3, QImage::Format_RGB32);
  Img.fill(QColor(10, 20, 30));
  const std::string Bmp = GraphicToString(TGraphic{TGraphic::gkBitmap, Img});
  // Three bytes of prefix, 14 of file header and 40 of info header come before the pixels, so a
  // longer string shows that pixel data was written.
  ASSERT_GT(Bmp.size(), 3u + 14u + 40u);
  EXPECT_EQ(Bmp.substr(0, 5), "BMPBM");  // bitmap file header follows the prefix
  TGraphic Back = StringToGraphic(Bmp);
  EXPECT_EQ(Back.Kind, TGraphic::gkBitmap);
  EXPECT_EQ(Back.Width(), 5);
  // The three channel values differ, so swapped red and blue would show here.
  EXPECT_EQ(Back.Image.pixelColor(4, 2), QColor(10, 20, 30));

  const std::string Ico = GraphicToString(TGraphic{TGraphic::gkIcon, Img});
  // The length is passed because the text holds zero bytes, at the first of which a plain string
  // constructor would stop.
  EXPECT_EQ(test::Hex(Ico.substr(0, 7)), test::Hex(std::string("ICO\0\0\1\0", 7)));  // reserved, type 1
  EXPECT_EQ(StringToGraphic(Ico).Kind, TGraphic::gkIcon);

  // Other pictures become bitmaps.
  QImage Argb(2, 2, QImage::Format_ARGB32);
  Argb.fill(Qt::blue);
  EXPECT_EQ(GraphicToString(TGraphic{TGraphic::gkOther, Argb}).substr(0, 5), "BMPBM");

  EXPECT_THROW(StringToGraphic("BMPnot a bitmap"), ERLError);
  EXPECT_THROW(StringToGraphic("ICO"), ERLError);

  TRLGraphicSurface S;
  S.Draw(10, 20, Back);
  // Draw takes only a position; the far corner comes from the picture's size, 10 + 5 and 20 + 3.
  EXPECT_EQ(S.Objects(0)->FBoundsRect, Rect(10, 20, 15, 23));
}

}  // namespace
}  // namespace folha
