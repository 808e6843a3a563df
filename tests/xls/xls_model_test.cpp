// SPDX-License-Identifier: GPL-3.0-or-later
// The worksheet model: pages laid out as cell grids, ranges, values, sheet names.
#include <gtest/gtest.h>

#include "XLSTestUtil.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"

using namespace folha;
using namespace folha::xlstest;

namespace {

// Checks how texts drawn on a page become the columns, rows and cell ranges of a worksheet, all in
// memory and without closing a document. Most tests open a filter, write a page of texts, which
// adds one sheet, and compare that sheet's ranges with the expected bounds and values; others call
// the boundary list or FindRange directly. OpenDocument comes before pages or sheets are added.
// The language and the decimal separator outlast a test, so the tests that change them set them
// again at the end.
struct TRangeView {
  TRLXLSBounds B;
  std::string Value;
};

// Copies bounds and values, so a result describes the sheet at the time of the call and must be
// taken again after a change. The order is the sheet's own: a removed range closes the gap and a
// new one goes to the end.
std::vector<TRangeView> RangesOf(TRLXLSWorksheet& S) {
  std::vector<TRangeView> Out;
  for (int I = 0; I < S.RangeCount(); ++I) Out.push_back({S.Ranges(I)->FBounds, std::string(S.Ranges(I)->Value())});
  return Out;
}

// Needs an open document. WritePage adds one sheet, so the last sheet is the one for these texts.
// The reference leads into F's workbook, so F must outlive it, while Page is gone on return.
TRLXLSWorksheet& LayOut(TRLXLSFilter& F, const std::vector<TTextSpec>& Texts) {
  TRLGraphicSurface Page;
  AddTexts(Page, Texts);
  F.WritePage(&Page);
  return *F.Workbook().Sheets(F.Workbook().SheetCount() - 1);
}

// 5 and 15 are the ties: 190.5 goes down to 190 and 571.5 up to 572. Rounding halves away from
// zero would turn the first into 191.
TEST(XLSModel, ColumnUnits) {
  struct {
    int32_t P, X;
  } Cases[] = {{0, 0}, {10, 381}, {1, 38}, {5, 190}, {15, 572}, {794, 30251}, {-5, -190}};
  for (const auto& C : Cases) EXPECT_EQ(XLSColUnits(C.P), C.X) << C.P;  // p x 38.1, halves to even
}

// Insert keeps the list sorted by position whatever the order of the calls, and a repeated
// position adds no entry. Settle then replaces the inserted extents by the distances between
// neighbours and drops the boundaries that are too narrow.
TEST(XLSModel, BoundaryListInsertRemoveAndSettle) {
  TRLXLSBoundaryList L;
  L.Insert(100, 50);
  L.Insert(10, 5);
  L.Insert(100, 80);  // same position: the larger extent
  L.Insert(100, 20);
  L.Insert(300, 7);
  ASSERT_EQ(L.Count(), 3);
  EXPECT_EQ(L[0].Position, 10);
  EXPECT_EQ(L[1].Extent, 80);
  EXPECT_EQ(L.FirstAtOrAfter(11), 1);
  // Past the last boundary the result is the count, not a valid index, so callers must check it
  // before using it.
  EXPECT_EQ(L.FirstAtOrAfter(301), 3);

  // Extents reach the next boundary, the last keeps its own; then the narrow ones
  // go, last to first: 300 (7 wide) first, then 10 (90 wide) stays.
  L.Settle(50);
  ASSERT_EQ(L.Count(), 2);
  EXPECT_EQ(L[0].Position, 10);
  EXPECT_EQ(L[0].Extent, 90);
  EXPECT_EQ(L[1].Position, 100);
  EXPECT_EQ(L[1].Extent, 200);  // kept: removing the last entry widens nothing

  TRLXLSBoundaryList M;
  // Settle replaces the extents of 30 by the gaps 100, 5 and 95; only the last boundary keeps its
  // 30.
  for (int P : {0, 100, 105, 200}) M.Insert(P, 30);
  M.Settle(10);  // 100 is only 5 wide: removing it widens 0 up to 105
  ASSERT_EQ(M.Count(), 3);
  EXPECT_EQ(M[0].Extent, 105);
  EXPECT_EQ(M[1].Position, 105);
  EXPECT_EQ(M[2].Extent, 30);

  TRLXLSBoundaryList Full;
  for (int I = 0; I < TRLXLSBoundaryList::Capacity; ++I) EXPECT_TRUE(Full.Insert(I * 10, 10));
  EXPECT_TRUE(Full.Insert(0, 20));  // an existing position still widens
  // Only a new position needs a free slot. A full list answers false and stays as it was, so a
  // caller that ignores the result loses the position.
  EXPECT_FALSE(Full.Insert(5, 10));
  EXPECT_EQ(Full.Count(), TRLXLSBoundaryList::Capacity);
}

// The left edges 38 and 100 make the two columns and the tops 60, 80 and 95 the three rows. Right
// and bottom edges make no boundaries of their own; they give the last column and row their size.
TEST(XLSModel, PageTextsBecomeColumnsRowsAndRanges) {
  TRLXLSFilter F;
  F.OpenDocument();
  TRLXLSWorksheet& S = LayOut(F, {
      {Rect(38, 60, 98, 74), "Codigo"},
      {Rect(100, 60, 500, 74), "Descricao"},
      {Rect(38, 80, 98, 94), "1"},
      {Rect(100, 80, 500, 94), "Parafuso"},
      {Rect(38, 95, 500, 109), "wide text over two columns"},
  });
  ASSERT_EQ(S.ColCount(), 2);
  // Each edge is converted by itself and then subtracted: 3810 - 1448 = 2362. Rounding therefore
  // happens per edge and cannot add up across columns.
  EXPECT_EQ(S.FindCol(0, false)->FWidth, XLSColUnits(100) - XLSColUnits(38));
  EXPECT_EQ(S.FindCol(1, false)->FWidth, XLSColUnits(500) - XLSColUnits(100));
  ASSERT_EQ(S.RowCount(), 3);
  // Heights run from top to top, so they include the gap between lines: 80 - 60 = 20 and 95 - 80 =
  // 15. The last row has no successor and keeps its text's 14.
  EXPECT_EQ(S.FindRow(0, false)->FHeight, 20);
  EXPECT_EQ(S.FindRow(1, false)->FHeight, 15);
  EXPECT_EQ(S.FindRow(2, false)->FHeight, 14);
  auto R = RangesOf(S);
  ASSERT_EQ(R.size(), 5u);
  // Bounds read first column, first row, last column, last row.
  EXPECT_EQ(R[0].B, (TRLXLSBounds{0, 0, 0, 0}));
  EXPECT_EQ(R[1].B, (TRLXLSBounds{1, 0, 1, 0}));
  EXPECT_EQ(R[3].B, (TRLXLSBounds{1, 1, 1, 1}));
  EXPECT_EQ(R[4].B, (TRLXLSBounds{0, 2, 1, 2}));
  EXPECT_EQ(R[4].Value, "wide text over two columns");
  EXPECT_EQ(S.FDimensions, (TRLXLSBounds{0, 0, 1, 2}));
  EXPECT_EQ(S.Ranges(0)->Font().Name, "Verdana");
  EXPECT_EQ(S.Ranges(0)->Font().Size, 9);
  EXPECT_EQ(S.Ranges(0)->FHorzAlignment, 1);
  EXPECT_EQ(S.Ranges(0)->FVertAlignment, 0);
}

// Columns under 10 units wide are dropped and their texts move to a neighbour. With left edges 0,
// 100 and 105, the boundary at 100 is only 5 wide and goes, so x and y both land in the column at
// 105 and y, written later, stays. A right edge at 209 does not reach the column at 200, being 9
// units past it, but one at 211 does.
TEST(XLSModel, NarrowColumnsMerge) {
  struct TCase {
    const char* Name;
    std::vector<TTextSpec> Texts;
    int Cols;
    // In the order the sheet holds them, which is the order in which the surviving texts were
    // written.
    std::vector<TRangeView> Ranges;
  };
  const TCase Cases[] = {
      {"same left edge: one boundary, the larger width",
       {{Rect(100, 10, 150, 24), "a"}, {Rect(100, 30, 300, 44), "b"}},
       1,
       {{{0, 0, 0, 0}, "a"}, {{0, 1, 0, 1}, "b"}}},
      {"left edges 5 apart: the later text wins the shared column",
       {{Rect(0, 10, 90, 24), "first"}, {Rect(100, 10, 200, 24), "x"}, {Rect(105, 10, 200, 24), "y"}},
       2,
       {{{0, 0, 0, 0}, "first"}, {{1, 0, 1, 0}, "y"}}},
      {"the first column removed: nothing widened in its place",
       {{Rect(100, 10, 300, 24), "x"}, {Rect(105, 30, 300, 44), "y"}},
       1,
       {{{0, 0, 0, 0}, "x"}, {{0, 1, 0, 1}, "y"}}},
      {"a text spanning boundaries covers those more than 10 units left of its right edge",
       {{Rect(0, 10, 100, 24), "a"}, {Rect(100, 10, 200, 24), "b"}, {Rect(200, 10, 300, 24), "c"},
        {Rect(0, 30, 209, 44), "wide"}, {Rect(0, 50, 211, 64), "wider"}},
       3,
       {{{0, 0, 0, 0}, "a"}, {{1, 0, 1, 0}, "b"}, {{2, 0, 2, 0}, "c"},
        {{0, 1, 1, 1}, "wide"}, {{0, 2, 2, 2}, "wider"}}},
      {"overlapping ranges: the earlier one is removed",
       {{Rect(0, 10, 100, 24), "a"}, {Rect(100, 10, 200, 24), "b"}, {Rect(0, 10, 200, 24), "over"}},
       2,
       {{{0, 0, 1, 0}, "over"}}},
  };
  for (const auto& C : Cases) {
    TRLXLSFilter F;
    F.OpenDocument();
    TRLXLSWorksheet& S = LayOut(F, C.Texts);
    EXPECT_EQ(S.ColCount(), C.Cols) << C.Name;
    auto R = RangesOf(S);
    // Stops here when the counts differ, since the loop below indexes both lists by the same I.
    ASSERT_EQ(R.size(), C.Ranges.size()) << C.Name;
    for (size_t I = 0; I < R.size(); ++I) {
      EXPECT_EQ(R[I].B, C.Ranges[I].B) << C.Name << " #" << I;
      EXPECT_EQ(R[I].Value, C.Ranges[I].Value) << C.Name << " #" << I;
    }
  }
}

TEST(XLSModel, NewRangesRemoveTheRangesTheyOverlap) {
  TRLXLSFilter F;
  F.OpenDocument();
  TRLXLSWorksheet& S = *F.Workbook().AddSheet();
  // Columns and rows alternate: first column, first row, last column, last row. Creating a range
  // can remove others, so the pointer is used at once and not kept.
  auto Add = [&](int C1, int R1, int C2, int R2, const char* V) { S.FindRange(C1, R1, C2, R2, true)->SetValue(V); };
  Add(0, 0, 1, 0, "a");
  Add(2, 0, 2, 2, "b");  // three rows high
  Add(0, 1, 0, 1, "c");
  Add(0, 3, 3, 3, "d");
  Add(1, 2, 1, 2, "e");  // meets none of them
  EXPECT_EQ(S.FindRange(2, 0, 2, 2, false)->Value(), "b");
  // A lookup needs all four bounds to match. These lie inside b but are not b's own, and with
  // false nothing is created, so the answer is null.
  EXPECT_EQ(S.FindRange(2, 0, 2, 1, false), nullptr);
  Add(1, 1, 2, 1, "f");  // meets b (rows 0 to 2) but not a, c or e
  auto R = RangesOf(S);
  // Five were there, b went and f came: a, c, d, e, f. The ranges behind b moved up one place.
  ASSERT_EQ(R.size(), 5u);
  EXPECT_EQ(R[0].Value, "a");
  EXPECT_EQ(R[1].Value, "c");
  EXPECT_EQ(R[4].Value, "f");
  Add(0, 0, 3, 3, "all");
  ASSERT_EQ(S.RangeCount(), 1);

  // Bounds that end before they start: only corners count.
  Add(5, 5, 5, 5, "x");
  Add(6, 5, 5, 5, "odd");  // its corner (5, 5) lies in x
  R = RangesOf(S);
  ASSERT_EQ(R.size(), 2u);
  EXPECT_EQ(R[1].Value, "odd");
  EXPECT_EQ(S.FindRange(6, 5, 5, 5, false)->Value(), "odd");
  EXPECT_EQ(S.FindRange(0, 0, 3, 3, false)->Value(), "all");
  // The first column, 6, can only lower the minimum and the last column, 5, only raise the
  // maximum, so column 6 does not show in the dimensions.
  EXPECT_EQ(S.FDimensions, (TRLXLSBounds{0, 0, 5, 5}));  // widened by first and last bounds as given
}

// Two texts with the same rectangle leave one range, and the later one decides its value, font
// style, colour and alignment. MetaTextAlignmentRight arrives in the range as 3.
TEST(XLSModel, SameBoundsReplaceValueFontAndAlignment) {
  TRLXLSFilter F;
  F.OpenDocument();
  TRLXLSWorksheet& S = LayOut(F, {{Rect(0, 10, 100, 24), "old"},
                                   {Rect(0, 10, 100, 24), "new", fsBold, clRed, MetaTextAlignmentRight}});
  ASSERT_EQ(S.RangeCount(), 1);
  EXPECT_EQ(S.Ranges(0)->Value(), "new");
  EXPECT_EQ(S.Ranges(0)->Font().Style, fsBold);
  EXPECT_EQ(S.Ranges(0)->Font().Color, clRed);
  EXPECT_EQ(S.Ranges(0)->FHorzAlignment, 3);
}

TEST(XLSModel, TinyTextsKeepTheirCell) {
  // Lower and narrower than the thresholds: the range would end before it starts.
  TRLXLSFilter F;
  F.OpenDocument();
  TRLXLSWorksheet& S = LayOut(F, {{Rect(0, 10, 100, 24), "a"}, {Rect(0, 30, 5, 36), "tiny"}});
  auto R = RangesOf(S);
  ASSERT_EQ(R.size(), 2u);
  // A range covers the boundaries more than 10 units left of its right edge. For a right edge of 5
  // that is none, not even its own column at 0, so the range ends in the cell where it starts.
  EXPECT_EQ(R[1].B, (TRLXLSBounds{0, 1, 0, 1}));
  EXPECT_FALSE(S.Ranges(1)->IsMerged());
}

// A rectangle and an empty text leave no boundary and no range, yet the page still gets its sheet,
// so Sheets(0) exists.
TEST(XLSModel, OnlyNonEmptyTextsCount) {
  TRLXLSFilter F;
  F.OpenDocument();
  TRLGraphicSurface Page;
  Page.Rectangle(0, 0, 100, 100);
  AddText(Page, {Rect(0, 10, 100, 24), ""});
  F.WritePage(&Page);
  TRLXLSWorksheet& S = *F.Workbook().Sheets(0);
  EXPECT_EQ(S.ColCount(), 0);
  EXPECT_EQ(S.RowCount(), 0);
  EXPECT_EQ(S.RangeCount(), 0);
  EXPECT_EQ(S.FDimensions, TRLXLSBounds{});
}

TEST(XLSModel, SheetNamesFollowTheLanguageAndRestartEachRun) {
  SetRLLanguage(TRLLanguage::Portuguese);
  TRLXLSFilter F;
  EXPECT_EQ(F.EffectiveDisplayName(), QStringLiteral("Planilha Excel"));
  EXPECT_EQ(F.DefaultExt, ".xls");
  F.OpenDocument();
  TRLGraphicSurface Page;
  F.WritePage(&Page);
  F.WritePage(&Page);
  EXPECT_EQ(F.Workbook().Sheets(0)->Title(), "P\xE1gina1");
  EXPECT_EQ(F.Workbook().Sheets(1)->Title(), "P\xE1gina2");
  EXPECT_EQ(F.Workbook().Sheets(1)->SheetIndex(), 1);
  // Opening again drops the sheets of the run before and starts the numbering over, so the next
  // page is number 1 again.
  F.OpenDocument();
  F.WritePage(&Page);
  ASSERT_EQ(F.Workbook().SheetCount(), 1);
  EXPECT_EQ(F.Workbook().Sheets(0)->Title(), "P\xE1gina1");

  // A name taken (in any letter case) moves the number on.
  F.Workbook().Sheets(0)->SetTitle("  p\xC1GINA2\t");
  EXPECT_EQ(F.Workbook().Sheets(0)->Title(), "p\xC1GINA2");
  // The second sheet would be number 2, but that name is taken. The match has to see \xC1 and \xE1
  // as the same letter, so folding ASCII letters alone would not do.
  EXPECT_EQ(F.Workbook().AddSheet()->Title(), "P\xE1gina3");
  F.Workbook().Sheets(0)->SetTitle(std::string(40, 'x'));
  // Longer titles are cut to 31 characters, not refused.
  EXPECT_EQ(F.Workbook().Sheets(0)->Title().size(), 31u);

  SetRLLanguage(TRLLanguage::English);
  TRLXLSFilter E;
  E.OpenDocument();
  E.WritePage(&Page);
  EXPECT_EQ(E.Workbook().Sheets(0)->Title(), "Page1");
  // The language belongs to the whole process. Left in English, it would break the tests that
  // expect Portuguese messages.
  SetRLLanguage(TRLLanguage::Portuguese);
}

TEST(XLSModel, NumberDetection) {
  struct {
    char Decimal;
    const char* Text;
    uint8_t Kind;
    double Number;
    // A number comes back with 15 significant digits, a blank in place of a plus sign, a
    // four-digit exponent and the decimal sign in force. A text comes back as it was, outer blanks
    // included.
    const char* Value;
  } Cases[] = {
      {',', "1.234,50", vkNumber, 1234.5, " 1,23450000000000E+0003"},
      {',', "  -0,5 \r\n", vkNumber, -0.5, "-5,00000000000000E-0001"},
      {',', "12%", vkText, 0, "12%"},
      {',', "R$ 5", vkText, 0, "R$ 5"},
      {',', "   ", vkText, 0, "   "},
      {',', "1,2,3", vkText, 0, "1,2,3"},
      {'.', "1,234.50", vkNumber, 1234.5, " 1.23450000000000E+0003"},
      {'.', ".", vkNumber, 0, " 0.00000000000000E+0000"},
      {'.', "E5", vkNumber, 0, " 0.00000000000000E+0000"},
      {'.', "123.45", vkNumber, 123.45, " 1.23450000000000E+0002"},
      {'.', "+1e-3", vkNumber, 0.001, " 1.00000000000000E-0003"},
      {'.', "1e", vkText, 0, "1e"},
      {'.', "1e999", vkText, 0, "1e999"},
      {'.', "0x10", vkText, 0, "0x10"},
      {'.', "inf", vkText, 0, "inf"},
      {'.', "0.1234567890123456789", vkNumber, 0.123456789012346, " 1.23456789012346E-0001"},
      // Leading zeros are a code's digits, which a number would lose.
      {',', "00123", vkText, 0, "00123"},
      {',', "-0,50", vkNumber, -0.5, "-5,00000000000000E-0001"},
      {',', "0", vkNumber, 0, " 0,00000000000000E+0000"},
  };
  TRLXLSFilter F;
  F.Options = foFindValueCells;
  F.OpenDocument();
  TRLXLSWorksheet* S = F.Workbook().AddSheet();
  for (const auto& C : Cases) {
    // Set before SetValue, because the sign decides how the text is read: 1.234,50 is a number
    // only with the comma. Value then writes the same sign.
    SetXLSDecimalSeparator(C.Decimal);
    TRLXLSRange* R = S->FindRange(0, 0, 0, 0, true);
    R->SetValue(C.Text);
    EXPECT_EQ(R->FValueKind, C.Kind) << C.Text;
    EXPECT_EQ(R->Value(), C.Value) << C.Text;
    if (C.Kind == vkNumber) {
      // FNumber itself is rounded to 15 digits. The comparison allows only 4 units in the last
      // place, and 0.1234567890123456789 unrounded would be over 20 away from 0.123456789012346.
      EXPECT_DOUBLE_EQ(R->FNumber, C.Number) << C.Text;
    }
  }
  SetXLSDecimalSeparator(0);

  // A number cell shows its number as its text did, in the reader's signs.
  const struct {
    const char* Text;
    // Written with a comma for thousands and a point for decimals, whatever the separator in
    // force. Each decimal in the text gives a zero, so 393,68 has two. A whole number is grouped
    // only if its text was: 12 gives 0, but 1.234 gives #,##0.
    const char* Format;
  } Shown[] = {{"2.487,07", "#,##0.00"}, {"393,68", "#,##0.00"}, {"-6,5", "#,##0.0"},
               {"12", "0"}, {"1.234", "#,##0"}, {"1,5E3", "#,##0.0"}, {"texto", ""}};
  SetXLSDecimalSeparator(',');
  for (const auto& C : Shown) {
    TRLXLSRange* R = S->FindRange(0, 0, 0, 0, true);
    R->SetValue(C.Text);
    EXPECT_EQ(R->NumberFormat(), C.Format) << C.Text;
  }
  SetXLSDecimalSeparator(0);

  // Without the option every cell is text; CR LF becomes LF either way.
  TRLXLSFilter Plain;
  Plain.OpenDocument();
  TRLXLSRange* R = Plain.Workbook().AddSheet()->FindRange(0, 0, 0, 0, true);
  R->SetValue("12\r\n34\r5");
  EXPECT_EQ(R->FValueKind, vkText);
  // Only the pair is replaced; the lone CR before the 5 stays.
  EXPECT_EQ(R->Value(), "12\n34\r5");
}

TEST(XLSModel, PagesBeyondTheFormatsLimitsAreErrors) {
  // Crafted pages: more columns than a sheet holds, more text positions than the
  // boundary lists take. Each is refused with a message rather than written short.
  struct {
    // 257 positions fit the boundary list but not the 256 columns. 1025 overflow the list itself,
    // so that message comes first, even across the page.
    int Texts;
    bool Across;  // positions across (columns) or down (rows)
    const char* Message;
  } Cases[] = {{257, true, "A página 1 precisa de 257 colunas; uma folha de planilha comporta 256."},
               {1025, true, "A página 1 tem textos em mais de 1024 posições diferentes na horizontal ou na vertical"},
               {1025, false, "A página 1 tem textos em mais de 1024 posições diferentes na horizontal ou na vertical"}};
  for (const auto& C : Cases) {
    TRLXLSFilter F;
    F.OpenDocument();
    TRLGraphicSurface Page;
    // A step of 11 units is just over the narrowest column kept, 10, so no columns merge and each
    // text keeps a column of its own.
    for (int I = 0; I < C.Texts; ++I)
      AddText(Page, {C.Across ? Rect(11 * I, 0, 11 * I + 11, 14) : Rect(0, 11 * I, 50, 11 * I + 11), "x"});
    try {
      F.WritePage(&Page);
      ADD_FAILURE() << C.Texts;
    } catch (const ERLError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
  }

  // Sheet numbers are 16-bit: the 65,536th page stops the run and names the way out.
  TRLXLSFilter F;
  F.OpenDocument();
  TRLGraphicSurface Empty;
  for (int I = 0; I < 65535; ++I) F.WritePage(&Empty);
  try {
    F.WritePage(&Empty);
    ADD_FAILURE() << "65,536 sheets";
  } catch (const ERLError& E) {
    EXPECT_NE(std::string(E.what()).find("no máximo 65535 folhas"), std::string::npos) << E.what();
    EXPECT_NE(std::string(E.what()).find("(.xlsx)"), std::string::npos) << E.what();
  }
  // The refused page has added no sheet, so the workbook still holds what was written before it.
  EXPECT_EQ(F.Workbook().SheetCount(), 65535);
}

TEST(XLSModel, PageSetupIsCopiedNotReplaced) {
  TRLXLSFilter F;
  TRLXLSPageSetup* Own = &F.PageSetup();
  TRLXLSPageSetup Other;
  Other.Zoom = 80;
  Other.LeftHeader = "x";
  F.SetPageSetup(Other);
  // The settings are copied into the filter's own object, so a pointer taken earlier stays valid
  // and Other may go away.
  EXPECT_EQ(&F.PageSetup(), Own);
  EXPECT_EQ(F.PageSetup().Zoom, 80);
  F.OpenDocument();  // a run keeps the settings
  EXPECT_EQ(F.PageSetup().LeftHeader, "x");
}

}  // namespace
