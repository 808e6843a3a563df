// SPDX-License-Identifier: GPL-3.0-or-later
// The page surface: recording drawing calls as objects, copying and moving
// objects between surfaces, and the page's own macros.
#include "pages/RLMetaSurface.h"

#include <algorithm>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLPageStore.h"

namespace folha {

// ---- page surface ----------------------------------------------------------

TRLGraphicSurface::TRLGraphicSurface() {
  // These are the values recorded with an object until the caller sets others: each drawing method
  // copies the pen, brush or font it needs at the time of the call, so a later change does not
  // reach objects already recorded.
  FFont.Color = clBlack;
  FBrush.Color = clWhite;
  FBrush.Style = bsSolid;
  FPen.Color = clBlack;
}

TRLGraphicSurface::~TRLGraphicSurface() = default;

// Copies Object onto this page without touching its source. The font name is read from the
// original, because the copy is on no page yet and has no table to look its name up in. The index
// is set before the copy joins the page, so a damaged one throws with nothing added.
TRLGraphicObject& TRLGraphicSurface::AddCopy(const TRLGraphicObject& Object) {
  std::unique_ptr<TRLGraphicObject> Copy = CopyObject(Object);
  // A text's font goes by its name into this page's table (a damaged index throws here).
  if (const auto* T = ObjectAs<TRLTextObject>(&Object))
    static_cast<TRLTextObject&>(*Copy).FFont.FNameIndex = FontIndex(T->FontName());
  return Add(std::move(Copy));
}

// Does nothing on a surface already open, so every drawing method can call it first. The first
// call after construction or Close starts with the whole page as clip and no pushed clips; objects
// already recorded stay.
void TRLGraphicSurface::Open() {
  if (FOpened) return;
  FOpened = true;
  FClipRect = TRect{0, 0, FWidth, FHeight};
  FClipStack.clear();
}

void TRLGraphicSurface::Close() { FOpened = false; }

// Objects and font table go together, since a text's FNameIndex means nothing without the table it
// was numbered in.
void TRLGraphicSurface::Clear() {
  FObjects.clear();
  FFonts.clear();
  FMacros.Clear();
  FModified = true;
}

int TRLGraphicSurface::TextWidth(const std::string& Text) const { return RLTextWidth(FFont, Text); }
int TRLGraphicSurface::TextHeight(const std::string& Text) const { return RLTextHeight(FFont, Text); }

void TRLGraphicSurface::FillRect(const TRect& R) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLFillRectObject>());
  O->FBoundsRect = R;
  ToMetaBrush(FBrush, O->FBrush);
}

void TRLGraphicSurface::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLRectangleObject>());
  O->FBoundsRect = TRect{Left, Top, Right, Bottom};
  ToMetaPen(FPen, O->FPen);
  ToMetaBrush(FBrush, O->FBrush);
}

// FBoundsRect is the smallest box round the points, grown by one on each side: points (10,20) and
// (30,5) give 9,4,31,21. Without the margin a flat polygon would have an empty box, and CopyRect
// and MoveRect would pass it over. With no points the default bounds stay.
void TRLGraphicSurface::Polygon(const std::vector<TPoint>& Points) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLPolygonObject>());
  O->FPoints = ToMetaPointArray(Points);
  if (!Points.empty()) {
    TRect B{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
    for (const TPoint& P : Points) {
      B.Left = std::min(B.Left, P.X);
      B.Top = std::min(B.Top, P.Y);
      B.Right = std::max(B.Right, P.X);
      B.Bottom = std::max(B.Bottom, P.Y);
    }
    O->FBoundsRect = TRect{B.Left - 1, B.Top - 1, B.Right + 1, B.Bottom + 1};
  }
  ToMetaPen(FPen, O->FPen);
  ToMetaBrush(FBrush, O->FBrush);
}

void TRLGraphicSurface::TextRectEx(const TRect& R, int32_t X, int32_t Y, const std::string& Text,
                                   TRLMetaTextAlignment Alignment, TRLMetaTextLayout Layout,
                                   TRLMetaTextFlags TextFlags) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLTextObject>());
  O->FBoundsRect = R;
  O->FText = Text;
  O->FOrigin = TPoint{X, Y};
  O->FAlignment = Alignment;
  O->FLayout = Layout;
  O->FTextFlags = TextFlags;
  ToMetaBrush(FBrush, O->FBrush);
  ToMetaFont(FFont, O->FFont);
  // ToMetaFont is not given the page's font table, so the name is entered here, and added to the
  // table if it is new.
  O->FFont.FNameIndex = FontIndex(FFont.Name);
}

// Draws at the picture's own size, one unit per pixel. With no picture the rectangle is empty, yet
// an image object holding "NIL" is still recorded.
void TRLGraphicSurface::Draw(int32_t X, int32_t Y, const TGraphic& Graphic, bool IntegralWidth) {
  StretchDraw(TRect{X, Y, X + Graphic.Width(), Y + Graphic.Height()}, Graphic, IntegralWidth);
}

void TRLGraphicSurface::StretchDraw(const TRect& R, const TGraphic& Graphic, bool IntegralWidth) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLImageObject>());
  O->FBoundsRect = R;
  O->FData = GraphicToString(Graphic);
  O->FIntegralWidth = IntegralWidth;
}

// Records the mark and also keeps the clip state of the recording itself. R replaces the current
// clip as it stands, without being intersected with it, which is also how PaintTo treats the mark.
void TRLGraphicSurface::SetClipRect(const TRect& R) {
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLSetClipRectObject>());
  O->FBoundsRect = R;
  PushClipRect(FClipRect);
  FClipRect = R;
}

void TRLGraphicSurface::ResetClipRect() {
  // Tested before anything is recorded, so a reset with no set leaves no stray mark on the page.
  if (FClipStack.empty()) throw ERLInternalError("ResetClipRect without SetClipRect");
  Open();
  FModified = true;
  auto* O = &Add(std::make_unique<TRLResetClipRectObject>());
  // The mark carries the clip that is ending, so it must be read before PopClipRect overwrites
  // FClipRect.
  O->FBoundsRect = FClipRect;
  PopClipRect(FClipRect);
}

void TRLGraphicSurface::PopClipRect(TRect& R) {
  if (FClipStack.empty()) throw ERLInternalError("Clip stack is empty");
  R = FClipStack.back();
  FClipStack.pop_back();
}

// Copies the objects that meet SourceRect, whole, between a pair of clip marks that hide what
// sticks out of DestRect. Source keeps its objects.
void TRLGraphicSurface::CopyRect(const TRect& DestRect, const TRLGraphicSurface& Source,
                                 const TRect& SourceRect) {
  if (SourceRect.Width() == 0 || SourceRect.Height() == 0)
    throw ERLInternalError("CopyRect from an empty rectangle");
  Open();
  FModified = true;
  const double XScale = static_cast<double>(DestRect.Width()) / SourceRect.Width();
  const double YScale = static_cast<double>(DestRect.Height()) / SourceRect.Height();
  // Scaling works from the page's origin, so the offset is taken from the scaled source edge. From
  // 100..200 to 50..250 the scale is 2 and the offset 50 - 200 = -150: a left edge at 110 becomes
  // 220, then 70.
  const int32_t XOffset = DestRect.Left - RLRound(SourceRect.Left * XScale);
  const int32_t YOffset = DestRect.Top - RLRound(SourceRect.Top * YScale);
  const bool Unscaled = XScale == 1.0 && YScale == 1.0;
  SetClipRect(DestRect);
  try {
    TRect Cut;
    // Indexes, not iterators: Source may be this surface.
    const size_t Count = Source.FObjects.size();
    for (size_t I = 0; I < Count; ++I) {
      const TRLGraphicObject& O = *Source.FObjects[I];
      if (!IntersectRect(Cut, O.FBoundsRect, SourceRect)) continue;
      TRLGraphicObject& Copy = AddCopy(O);
      if (!Unscaled) Copy.Scale(XScale, YScale);
      Copy.Offset(XOffset, YOffset);
    }
  } catch (...) {
    // The clip mark is closed on failure too, so that the marks stay paired and the earlier clip
    // is in force again.
    ResetClipRect();
    throw;
  }
  ResetClipRect();
}

// Copies everything, the source's own clip marks included, and adds no clip. The count is taken
// first, so drawing a surface onto itself ends.
void TRLGraphicSurface::DrawSurface(int32_t X, int32_t Y, const TRLGraphicSurface& Source) {
  Open();
  FModified = true;
  const size_t Count = Source.FObjects.size();
  for (size_t I = 0; I < Count; ++I) AddCopy(*Source.FObjects[I]).Offset(X, Y);
}

namespace {
// What IntersectRect answers, without building the intersection (asked for every
// object a band moves onto its page).
bool Meets(const TRLGraphicObject* O, const TRect* Within) {
  if (!Within) return true;
  const TRect& A = O->FBoundsRect;
  const TRect& B = *Within;
  // Strict comparisons: rectangles that only touch, such as 0..10 and 10..20, do not meet, nor
  // does one without width or height.
  return std::max(A.Left, B.Left) < std::min(A.Right, B.Right) &&
         std::max(A.Top, B.Top) < std::min(A.Bottom, B.Bottom);
}
}  // namespace

// Tells whether MoveObjects may run. It checks every text that would move before any does, as
// MoveObjects indexes Source.FFonts unchecked. A damaged text outside Within stays behind and does
// not matter.
bool TRLGraphicSurface::CanMoveObjects(const TRLGraphicSurface& Source, const TRect* Within) const {
  if (&Source == this) return false;
  for (const auto& O : Source.FObjects) {
    const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(O.get()));
    if (T == nullptr || !Meets(T, Within)) continue;
    const int32_t I = T->FFont.FNameIndex;
    if (I < 0 || static_cast<size_t>(I) >= Source.FFonts.size()) return false;
  }
  return true;
}

// Hands the objects over instead of copying them, in their order. Call it only after
// CanMoveObjects has answered true for the same Source and Within.
void TRLGraphicSurface::MoveObjects(TRLGraphicSurface& Source, const TRect* Within, int32_t DX,
                                    int32_t DY) {
  std::vector<std::unique_ptr<TRLGraphicObject>>& From = Source.FObjects;
  FObjects.reserve(FObjects.size() + From.size());
  // A band's texts share one or two fonts: each source font is looked up in this
  // page's table once per move, not once per text.
  constexpr size_t kMapped = 8;
  int32_t Mapped[kMapped];
  std::fill(std::begin(Mapped), std::end(Mapped), -1);
  size_t Kept = 0;
  for (std::unique_ptr<TRLGraphicObject>& O : From) {
    if (!Meets(O.get(), Within)) {
      // Objects that stay are closed up towards the front in the same pass; Kept never passes the
      // one being read, so nothing unread is overwritten.
      From[Kept++] = std::move(O);
      continue;
    }
    if (auto* T = ObjectAs<TRLTextObject>(O.get())) {
      TRLMetaFont& F = T->FFont;
      const auto I = static_cast<size_t>(F.FNameIndex);
      if (I >= kMapped) {
        F.FNameIndex = FontIndex(Source.FFonts[I]);
      } else {
        // -1 marks a font not looked up yet; FontIndex never returns a negative.
        if (Mapped[I] < 0) Mapped[I] = FontIndex(Source.FFonts[I]);
        F.FNameIndex = Mapped[I];
      }
    }
    if (DX != 0 || DY != 0) O->Offset(DX, DY);
    Add(std::move(O));
  }
  // Drops the tail, whose pointers have all been moved out.
  From.resize(Kept);
  Source.FModified = true;
}

void TRLGraphicSurface::MoveRect(const TRect& DestRect, TRLGraphicSurface& Source, const TRect& SourceRect) {
  // Scaled copies, and damaged font references (which the copy reports), go the copying way.
  if (SourceRect.Width() == 0 || SourceRect.Height() == 0 || DestRect.Width() != SourceRect.Width() ||
      DestRect.Height() != SourceRect.Height() || !CanMoveObjects(Source, &SourceRect)) {
    // On this way Source keeps its objects, so a caller cannot count on their being gone
    // afterwards.
    CopyRect(DestRect, Source, SourceRect);
    return;
  }
  Open();
  FModified = true;
  SetClipRect(DestRect);
  // An object partly inside SourceRect leaves Source whole, and the clip hides its overhang here.
  MoveObjects(Source, &SourceRect, DestRect.Left - SourceRect.Left, DestRect.Top - SourceRect.Top);
  ResetClipRect();
}

void TRLGraphicSurface::MoveSurface(int32_t X, int32_t Y, TRLGraphicSurface& Source) {
  if (!CanMoveObjects(Source, nullptr)) {
    DrawSurface(X, Y, Source);
    return;
  }
  Open();
  FModified = true;
  MoveObjects(Source, nullptr, X, Y);
}

// Looks for a row at or above NearRow where the page can be cut without splitting a text marked
// keep-whole; other objects are ignored. With texts at 90..110 and 80..95, row 100 moves to 90,
// then 80. Passes repeat because a move up may land in a text already checked. False when no row
// above 0 is left.
bool TRLGraphicSurface::FindFreeRow(int32_t NearRow, int32_t& FreeRow) const {
  FreeRow = NearRow;
  bool Changed;
  do {
    Changed = false;
    for (const auto& O : FObjects) {
      const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(O.get()));
      if (T == nullptr) continue;
      if ((T->FTextFlags & MetaTextFlagKeepWhole) == 0) continue;
      // A row exactly on a text's top or bottom does not split it. Each change lowers FreeRow, so
      // the loop ends.
      if (T->FBoundsRect.Top < FreeRow && FreeRow < T->FBoundsRect.Bottom) {
        FreeRow = T->FBoundsRect.Top;
        Changed = true;
      }
    }
  } while (Changed && FreeRow > 0);
  return FreeRow > 0;
}

TRLMetaOrientation TRLGraphicSurface::Orientation() const {
  return static_cast<TRLMetaOrientation>(MacroInt(FMacros, "Orientation", 1));
}
void TRLGraphicSurface::SetOrientation(TRLMetaOrientation V) { FMacros.SetValue("Orientation", std::to_string(V)); }
double TRLGraphicSurface::PaperWidth() const { return MacroFloat(FMacros, "PaperWidth"); }
// Stored as text with four decimals, so 210 becomes "210.0000" and finer fractions are lost.
void TRLGraphicSurface::SetPaperWidth(double Millimetres) { FMacros.SetValue("PaperWidth", FormatMillimetres(Millimetres)); }
double TRLGraphicSurface::PaperHeight() const { return MacroFloat(FMacros, "PaperHeight"); }
void TRLGraphicSurface::SetPaperHeight(double Millimetres) { FMacros.SetValue("PaperHeight", FormatMillimetres(Millimetres)); }

std::string TRLGraphicSurface::FontName(int32_t Index) const {
  if (Index < 0 || static_cast<size_t>(Index) >= FFonts.size())
    throw ERLError(RLMsg(TRLMsg::FontIndexOutOfRange, Index));
  return FFonts[static_cast<size_t>(Index)];
}

// Finds or adds a name. Names differing only in case share the entry and keep its first spelling.
// New names go at the end, so indexes already held by texts stay valid.
int32_t TRLGraphicSurface::FontIndex(const std::string& Name) {
  // Most pages and bands use one font: the first entry, equal byte for byte,
  // answers at once what the search below would.
  if (!FFonts.empty() && FFonts[0] == Name) return 0;
  for (size_t I = 0; I < FFonts.size(); ++I)
    if (AnsiSameText(FFonts[I], Name)) return static_cast<int32_t>(I);
  FFonts.push_back(Name);
  return static_cast<int32_t>(FFonts.size() - 1);
}

}  // namespace folha
