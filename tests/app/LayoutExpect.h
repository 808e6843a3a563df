// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The expected objects of an inventory page, built the way the engine records
// them (group counter included), and the comparison with a recorded page.
#include <QDateTime>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/RLCodec.h"
#include "pages/RLPageStore.h"
#include "pages/RLMetaVCL.h"
#include "report/RLReport.h"

namespace folha::test {

// Builds the list of objects an inventory page should contain and compares a recorded page with
// it, object by object. ExpectedPage drives a TPageBuilder: text and shape calls collect a band's
// controls, Band moves them onto the page between marks, and ClosePage hands the page over. The
// group counter lives in the builder and runs on from page to page, so one builder must build the
// pages of a report in order. ExpectPage then matches by index, which makes the order of the
// builder calls part of the expectation.
inline const QDateTime kInstant(QDate(2026, 3, 5), QTime(14, 7, 9));

inline TFont Verdana(int32_t Height, uint8_t Style) {
  TFont F;
  F.Name = "Verdana";
  F.Charset = 0;
  F.Color = clBlack;
  F.SetHeight(Height);
  F.Style = Style;
  return F;
}

// One expected object of a page.
struct TExp {
  // 4 is a text, 7 a polygon, 10 and 11 the clip marks around a band. Text to Flags matter only
  // for kind 4 and Points only for kind 7.
  uint8_t Kind;
  TRect Bounds;
  int32_t Group;
  std::string Text;  // Windows-1252
  TPoint Origin;
  TFont Font;
  uint8_t Alignment = MetaTextAlignmentLeft;
  uint16_t Flags = 0;
  std::vector<TPoint> Points;
};

// Builds the expected page objects in recording order, following the group
// counter as the engine advances it.
class TPageBuilder {
public:
  // Counter is the value before the first control of the first page. A caller can derive it from
  // the first recorded mark: eight controls in the title band advance it by 16, so a mark in group
  // 40 means a start of 24.
  explicit TPageBuilder(int32_t Counter) : FCounter(Counter) {}

  void AutoText(const std::string& Text, int32_t Left, int32_t Top, const TFont& Font) {
    // The box is measured with a trailing space, while the expected text itself is kept without
    // it.
    const int32_t W = RLTextWidth(Font, Text + " "), H = RLTextHeight(Font, Text + " ");
    AddText(Text, Rect(Left, Top, Left + W, Top + H), Font, MetaTextAlignmentLeft, 5);
  }
  void RightText(const std::string& Text, int32_t Right, int32_t Top, const TFont& Font) {
    // The right edge is fixed here, so a longer text moves the left edge.
    const int32_t W = RLTextWidth(Font, Text + " "), H = RLTextHeight(Font, Text + " ");
    AddText(Text, Rect(Right - W, Top, Right, Top + H), Font, MetaTextAlignmentRight, 5);
  }
  void FixedText(const std::string& Text, const TRect& R, const TFont& Font) {
    AddText(Text, R, Font, MetaTextAlignmentLeft, 4);
  }
  void Shape(int32_t L, int32_t T, int32_t R, int32_t B) {
    FCounter += 2;
    TExp E = Mark(7, Rect(L - 1, T - 1, R + 1, B + 1));  // the points' box, one wider each way
    E.Points = {{L, T}, {R, T}, {R, B}, {L, B}};
    FBand.push_back(E);
  }
  // Places the controls collected so far as one band at R.
  void Band(const TRect& R) {
    // The first mark still carries the group of the last control; the rest carry the next one.
    // From a counter of 0, two controls get groups 2 and 4, the marks 4, 5, 5 and 5. The controls
    // keep their own lower groups although they follow the marks.
    FPage.push_back(Mark(10, R));
    ++FCounter;
    FPage.push_back(Mark(11, R));
    FPage.push_back(Mark(10, R));
    for (const TExp& E : FBand) FPage.push_back(E);
    FPage.push_back(Mark(11, R));
    FBand.clear();
  }
  std::vector<TExp> ClosePage() {
    // Closing a page takes one group too, so the next page's first control lands three above the
    // last mark.
    ++FCounter;
    return std::move(FPage);
  }

private:
  void AddText(const std::string& Text, const TRect& R, const TFont& Font, uint8_t Align,
               uint16_t Flags) {
    FCounter += 2;
    const int32_t Half = RLTextWidth(Font, " ") / 2;
    // Both cases start half a space inside the left edge of the measured text; the right-aligned
    // one counts back from R.Right.
    const int32_t X = Align == MetaTextAlignmentRight
                          ? R.Right - RLTextWidth(Font, Text + " ") + Half
                          : R.Left + Half;
    TExp E = Mark(4, R);
    E.Text = Text;
    E.Origin = {X, R.Top};
    E.Font = Font;
    E.Alignment = Align;
    E.Flags = Flags;
    FBand.push_back(E);
  }
  TExp Mark(uint8_t Kind, const TRect& R) const {
    TExp E{};
    E.Kind = Kind;
    E.Bounds = R;
    E.Group = FCounter;
    return E;
  }
  int32_t FCounter;
  std::vector<TExp> FBand, FPage;
};

struct TLine {
  std::string Code, Name, Cost;  // Windows-1252, as printed
};

// The page with the given lines, page number and summary flag.
inline std::vector<TExp> ExpectedPage(TPageBuilder& B, int PageNo, const std::vector<TLine>& Lines,
                               bool Last, const std::string& Date, const std::string& Time) {
  const TFont Bold9 = Verdana(-12, fsBold), Bold8 = Verdana(-11, fsBold),
              Regular8 = Verdana(-11, 0), Bold7 = Verdana(-9, fsBold);
  // The calls follow recording order, not position: the cost comes before the description in each
  // line below, for example.
  B.Shape(29, 27, 764, 59);
  B.AutoText(Utf8ToAnsi("Relatórios Gerenciais"), 324, 30, Bold9);
  B.AutoText(Utf8ToAnsi("Inventário"), 360, 45, Bold9);
  B.AutoText("Data/Hora:", 537, 44, Bold8);
  B.AutoText(Date, 619, 44, Regular8);
  B.AutoText(Time, 696, 43, Regular8);
  B.AutoText(Utf8ToAnsi("Página:"), 537, 29, Bold8);
  B.AutoText(std::to_string(PageNo), 619, 28, Regular8);
  B.Band(Rect(19, 19, 775, 62));

  B.Shape(29, 66, 764, 85);
  B.AutoText(Utf8ToAnsi("Código"), 44, 70, Bold7);
  B.AutoText("Custo", 643, 70, Bold7);
  B.AutoText(Utf8ToAnsi("Descrição"), 156, 70, Bold7);
  B.Band(Rect(19, 62, 775, 87));

  int32_t Row = 87;
  // Text boxes sit one unit above their band: the third line has its band at 111 to 123 and its
  // texts at 110 to 122.
  for (const TLine& L : Lines) {
    B.FixedText(L.Code, Rect(44, Row - 1, 154, Row + 11), Regular8);
    B.RightText(L.Cost, 675, Row - 1, Regular8);
    B.FixedText(L.Name, Rect(156, Row - 1, 428, Row + 11), Regular8);
    B.Band(Rect(19, Row, 775, Row + 12));
    Row += 12;
  }
  // The summary follows the last line directly. With no lines on the page, as on the second page
  // for 84 products, it lies at 87 to 106.
  if (Last) B.Band(Rect(19, Row, 775, Row + 19));
  return B.ClosePage();
}

inline void ExpectFont(const TRLTextObject& T, const TFont& E) {
  const TRLMetaFont& F = T.FFont;
  EXPECT_EQ(T.FontName(), E.Name);
  EXPECT_EQ(F.FSize, E.Size);
  EXPECT_EQ(F.FHeight, E.Height);
  EXPECT_EQ(F.FStyle, E.Style);
  EXPECT_EQ(F.FCharset, 0);
  EXPECT_EQ(F.FColor, TRLMetaColor{});
}

inline void ExpectPage(TRLGraphicSurface* Page, const std::vector<TExp>& Expected) {
  ASSERT_NE(Page, nullptr);
  // Checked before the loop, as a differing count would let the index run past the recorded
  // objects.
  ASSERT_EQ(Page->ObjectCount(), int(Expected.size()));
  EXPECT_EQ(Page->FWidth, 794);
  EXPECT_EQ(Page->FHeight, 1123);
  for (size_t I = 0; I < Expected.size(); ++I) {
    SCOPED_TRACE("object " + std::to_string(I));
    const TExp& E = Expected[I];
    TRLGraphicObject* O = Page->Objects(int(I));
    // Must stop on a mismatch, because the casts below rely on the kind.
    ASSERT_EQ(static_cast<uint8_t>(O->Kind()), E.Kind);
    EXPECT_EQ(O->FGroupId, E.Group);
    EXPECT_EQ(O->FBoundsRect, E.Bounds);
    if (E.Kind == 7) {
      auto* P = static_cast<TRLPolygonObject*>(O);
      EXPECT_EQ(P->FPoints, E.Points);
      EXPECT_EQ(P->FPen.FColor, TRLMetaColor{});
      EXPECT_EQ(P->FPen.FStyle, MetaPenStyleSolid);
      EXPECT_EQ(P->FPen.FMode, MetaPenModeCopy);
      EXPECT_EQ(P->FPen.FWidth, 1);
      EXPECT_EQ(P->FBrush.FColor, (TRLMetaColor{234, 234, 234}));
      EXPECT_EQ(P->FBrush.FStyle, MetaBrushStyleSolid);
      continue;
    }
    // Clip marks have nothing further to compare.
    if (E.Kind != 4) continue;
    auto* T = static_cast<TRLTextObject*>(O);
    EXPECT_EQ(T->FText, E.Text);
    EXPECT_EQ(T->FOrigin, E.Origin);
    EXPECT_EQ(T->FAlignment, E.Alignment);
    EXPECT_EQ(T->FLayout, MetaTextLayoutTop);
    EXPECT_EQ(T->FTextFlags, E.Flags);
    EXPECT_EQ(T->FBrush.FStyle, MetaBrushStyleClear);
    EXPECT_EQ(T->FBrush.FColor, TRLMetaColor{});  // clear, but still the shapes' black
    ExpectFont(*T, E.Font);
  }
}

// The lines of NumberedProducts(N) on page P (from 0): 84 a page.
inline std::vector<TLine> NumberedLines(int N, int P) {
  std::vector<TLine> Lines;
  // For N = 85, page 0 gives products 1 to 84 and page 1 only 85; for N = 84, page 1 is empty.
  for (int Product = P * 84 + 1; Product <= N && Product <= (P + 1) * 84; ++Product) {
    char Code[16], Name[32], Cost[32];
    std::snprintf(Code, sizeof Code, "P%04d", Product);
    std::snprintf(Name, sizeof Name, "Produto %04d", Product);
    // Integer arithmetic in hundredths avoids rounding: product 85 gives 12750, printed as
    // "127,50". No thousands separator is written, so the texts fit the Brazilian format only up
    // to product 666, "999,00".
    std::snprintf(Cost, sizeof Cost, "%d,%02d", Product * 150 / 100, Product * 150 % 100);
    Lines.push_back({Code, Name, Cost});
  }
  return Lines;
}

}  // namespace folha::test
