// SPDX-License-Identifier: GPL-3.0-or-later
// The recorded values and the eleven object kinds: copying, offsetting and
// scaling them, and a text's macro references. Their byte layout is in
// RLPageCoding.cpp, their painting in RLMetaPaint.cpp, their memory in
// RLObjectPool.cpp.
#include "pages/RLMetaObjects.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <unordered_map>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMessages.h"
#include "pages/RLMetaSurface.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

// One counter per thread, each from 0, so groups recorded on two threads can carry equal ids. An
// object takes the value current on its thread when it is constructed.
thread_local int32_t gGroupId = 0;

TPoint ScalePoint(const TPoint& P, double XScale, double YScale) {
  return TPoint{RLRound(P.X * XScale), RLRound(P.Y * YScale)};
}

inline void OffsetPoint(TPoint& P, int32_t DX, int32_t DY) {
  // Wrap rather than overflow: damaged pages may hold any coordinate.
  P.X = static_cast<int32_t>(static_cast<uint32_t>(P.X) + static_cast<uint32_t>(DX));
  P.Y = static_cast<int32_t>(static_cast<uint32_t>(P.Y) + static_cast<uint32_t>(DY));
}

// Leading blanks and one plus sign are skipped by hand because from_chars takes neither. The rest
// must be a number to its last character: " +12" gives 12, while "12 " and "" fail. V may hold a
// partial result after a failure, so it counts only when true is returned.
bool ParseInt(const std::string& Text, int32_t& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

// As ParseInt. from_chars reads a full stop as the decimal sign in any locale, which matches what
// FormatMillimetres writes; "210,5" stops at the comma and fails.
bool ParseFloat(const std::string& Text, double& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V, std::chars_format::general);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

}  // namespace

// ---- recorded pen ----------------------------------------------------------

void TRLMetaPen::Scale(double Factor) {
  // The floor keeps a thin pen from rounding to 0, a width this method treats as a case of its
  // own: 2 at factor 0.1 is 0.2, which would round to 0, and becomes 1.
  if (FWidth != 0) FWidth = std::max(1, RLRound(FWidth * Factor));
}

// ---- group counter ---------------------------------------------------------

int32_t NewGroupId() { return ++gGroupId; }
int32_t CurrentGroupId() { return gGroupId; }
// Affects the calling thread alone; its next NewGroupId returns Id + 1.
void SetCurrentGroupId(int32_t Id) { gGroupId = Id; }

// ---- graphic objects -------------------------------------------------------

TRLGraphicObject::TRLGraphicObject(TRLObjectKind Kind) : FGroupId(gGroupId), FKind(Kind) {}

namespace {

// The fields of each kind after the common ones, moved and scaled.
void OffsetFields(TRLPixelObject&, int32_t, int32_t) {}
void OffsetFields(TRLLineObject& O, int32_t DX, int32_t DY) {
  OffsetPoint(O.FFromPoint, DX, DY);
  OffsetPoint(O.FToPoint, DX, DY);
}
// Nothing to do for kinds placed by FBoundsRect alone, which Offset has already moved.
void OffsetFields(TRLRectangleObject&, int32_t, int32_t) {}
void OffsetFields(TRLTextObject& O, int32_t DX, int32_t DY) { OffsetPoint(O.FOrigin, DX, DY); }
void OffsetFields(TRLFillRectObject&, int32_t, int32_t) {}
void OffsetFields(TRLEllipseObject&, int32_t, int32_t) {}
void OffsetFields(TRLPolygonObject& O, int32_t DX, int32_t DY) {
  for (TPoint& P : O.FPoints) OffsetPoint(P, DX, DY);
}
void OffsetFields(TRLPolylineObject& O, int32_t DX, int32_t DY) {
  for (TPoint& P : O.FPoints) OffsetPoint(P, DX, DY);
}
void OffsetFields(TRLImageObject&, int32_t, int32_t) {}
void OffsetFields(TRLSetClipRectObject&, int32_t, int32_t) {}
void OffsetFields(TRLResetClipRectObject&, int32_t, int32_t) {}

void ScaleFields(TRLPixelObject&, double, double) {}
void ScaleFields(TRLLineObject& O, double XScale, double YScale) {
  O.FFromPoint = ScalePoint(O.FFromPoint, XScale, YScale);
  O.FToPoint = ScalePoint(O.FToPoint, XScale, YScale);
  O.FPen.Scale(XScale);
}
// A pen has one width for both directions, so it follows the horizontal factor.
void ScaleFields(TRLRectangleObject& O, double XScale, double) { O.FPen.Scale(XScale); }
void ScaleFields(TRLTextObject& O, double XScale, double YScale) {
  O.FOrigin = ScalePoint(O.FOrigin, XScale, YScale);
  // The font size follows the vertical factor, since it measures the height of the letters.
  O.FFont.FSize = RLRound(O.FFont.FSize * YScale);
}
void ScaleFields(TRLFillRectObject&, double, double) {}
void ScaleFields(TRLEllipseObject& O, double XScale, double) { O.FPen.Scale(XScale); }
void ScaleFields(TRLPolygonObject& O, double XScale, double YScale) {
  for (TPoint& P : O.FPoints) P = ScalePoint(P, XScale, YScale);
  O.FPen.Scale(XScale);
}
void ScaleFields(TRLPolylineObject& O, double XScale, double YScale) {
  for (TPoint& P : O.FPoints) P = ScalePoint(P, XScale, YScale);
  O.FPen.Scale(XScale);
}
void ScaleFields(TRLImageObject&, double, double) {}
void ScaleFields(TRLSetClipRectObject&, double, double) {}
void ScaleFields(TRLResetClipRectObject&, double, double) {}

}  // namespace

// The bounds are moved as two corner points so that they wrap in the same way as the points of the
// object itself.
void TRLGraphicObject::Offset(int32_t DX, int32_t DY) {
  TPoint TL{FBoundsRect.Left, FBoundsRect.Top}, BR{FBoundsRect.Right, FBoundsRect.Bottom};
  OffsetPoint(TL, DX, DY);
  OffsetPoint(BR, DX, DY);
  FBoundsRect = TRect{TL.X, TL.Y, BR.X, BR.Y};
  // The visitor hands over the object as its own class, and overload resolution picks the matching
  // OffsetFields. A new kind needs an overload there and in ScaleFields.
  VisitObject(*this, [DX, DY](auto& O) { OffsetFields(O, DX, DY); });
}

// Each edge is scaled by itself, not as a position and a width, so neighbours that share an edge
// still share it after rounding. At 0.4, spans 0..4 and 4..8 become 0..2 and 2..3; a scaled width
// would have stretched the second to 2..4, over its next neighbour.
void TRLGraphicObject::Scale(double XScale, double YScale) {
  FBoundsRect.Left = RLRound(FBoundsRect.Left * XScale);
  FBoundsRect.Top = RLRound(FBoundsRect.Top * YScale);
  FBoundsRect.Right = RLRound(FBoundsRect.Right * XScale);
  FBoundsRect.Bottom = RLRound(FBoundsRect.Bottom * YScale);
  VisitObject(*this, [XScale, YScale](auto& O) { ScaleFields(O, XScale, YScale); });
}

std::unique_ptr<TRLGraphicObject> NewObject(TRLObjectKind Kind) {
  return VisitKind(Kind, [](auto Tag) -> std::unique_ptr<TRLGraphicObject> {
    return std::make_unique<typename decltype(Tag)::type>();
  });
}

// Copies through the copy constructor of the object's own class; copying through the base type
// would lose the fields of the kind.
std::unique_ptr<TRLGraphicObject> CopyObject(const TRLGraphicObject& O) {
  return VisitObject(O, [](const auto& Known) -> std::unique_ptr<TRLGraphicObject> {
    return std::make_unique<std::remove_cvref_t<decltype(Known)>>(Known);
  });
}

// text
std::string TRLTextObject::FontName() const {
  // A font name is stored as an index into the page's table, so it means nothing for an object
  // that is on no page.
  if (FSurface == nullptr) throw ERLInternalError("Font without a page");
  return FSurface->FontName(FFont.FNameIndex);
}

namespace {

// The value of a reference: the page's line of that name first, then the store's.
std::optional<std::string_view> MacroValue(std::string_view Name, const TRLMacroList* Page, const TRLMacroList* Store) {
  // A page line with an empty value still counts as found and hides the store's line of that name.
  if (Page)
    if (auto V = Page->FindView(Name)) return V;
  if (Store) return Store->FindView(Name);
  return std::nullopt;
}

// Calls Found(Open, Close, Value) for each reference {Name} of Text that has a
// value, front to back, while it returns true. An unknown name stays as
// written, and scanning goes on at its closing brace (which may open nothing).
template <class F>
void ForEachReference(const std::string& Text, const TRLMacroList* Page, const TRLMacroList* Store, F&& Found) {
  size_t P = 0;
  while (P < Text.size()) {
    const size_t Open = Text.find('{', P);
    if (Open == std::string::npos) return;
    const size_t Close = Text.find('}', Open + 1);
    if (Close == std::string::npos) return;
    const auto Value = MacroValue(std::string_view(Text).substr(Open + 1, Close - Open - 1), Page, Store);
    if (!Value) {
      // In "{x{Page}" the name read is "x{Page"; when that is unknown, the whole piece stays as
      // written and the inner brace is not tried.
      P = Close;
      continue;
    }
    if (!Found(Open, Close, *Value)) return;
    // The scan moves on in Text and does not look into the value, so braces inside a value are not
    // expanded and macros cannot refer to each other in a loop.
    P = Close + 1;
  }
}

}  // namespace

// Sums the lengths of the values without subtracting the references they replace. Counting ends
// with the value that passes Stop: three values of 10 bytes with Stop 15 give 20, so a result
// above Stop says only that the limit was passed.
size_t MacroTextAdded(const std::string& Text, const TRLMacroList* Page, const TRLMacroList* Store, size_t Stop) {
  if (Text.find('{') == std::string::npos) return 0;
  size_t Added = 0;
  ForEachReference(Text, Page, Store, [&](size_t, size_t, std::string_view Value) {
    Added += Value.size();
    return Added <= Stop;
  });
  return Added;
}

std::string TRLTextObject::GetDisplayText() const {
  if (FText.find('{') == std::string::npos) return FText;  // the common case
  // Without a page there are no macros at all, and the text comes out as written.
  const TRLMacroList* PageMacros = FSurface ? &FSurface->FMacros : nullptr;
  const TRLGraphicStorage* Store = FSurface ? FSurface->FStorage : nullptr;
  // Built front to back (a replacement in place would move the tail each time),
  // and capped: a saved report is outside input, and a large value referenced
  // many times would otherwise ask for any amount of memory.
  const size_t Limit = std::max(kRLMaxDisplayText, FText.size());
  std::string Out;
  // Start of the part of FText not yet copied. For "Page {N} of {T}" with N=2 and T=9, the first
  // reference spans 5 to 7: "Page " and "2" are appended and P becomes 8. The second adds " of "
  // and "9" and leaves P at 15, the end.
  size_t P = 0;
  ForEachReference(FText, PageMacros, Store ? &Store->Macros() : nullptr,
                   [&](size_t Open, size_t Close, std::string_view Value) {
                     Out.append(FText, P, Open - P);
                     // Tested before the value is appended, so a value that is too large is
                     // refused without being copied.
                     if (Out.size() + Value.size() > Limit)
                       throw ERLError(
                           RLMsg(TRLMsg::MacroTooLong, kRLMaxDisplayText, FText.substr(Open, Close - Open + 1)));
                     Out += Value;
                     P = Close + 1;
                     return true;
                   });
  // The tail after the last reference, or the whole text when no reference had a value.
  Out.append(FText, P, std::string::npos);
  return Out;
}

// ---- macro lists -----------------------------------------------------------

namespace {

// Lists this short are searched line by line: no index is worth its memory.
constexpr size_t kUnindexedLines = 16;

// Must treat the same names as equal as AnsiSameText does, or a list would give other answers once
// it is long enough to be indexed.
std::string FoldName(std::string_view Name) {
  std::string F(Name);
  for (char& C : F) C = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(C)));
  return F;
}

}  // namespace

// Copies the lines but not the index: its values are views into the other list's strings and would
// dangle when that list changes or goes.
TRLMacroList& TRLMacroList::operator=(const TRLMacroList& Other) {
  if (this != &Other) SetLines(Other.FLines);
  return *this;
}

// Has to accompany every change to FLines, because the index points into those strings. It takes
// no lock, so a change needs the list to itself; only const lookups may run side by side.
void TRLMacroList::Changed() {
  FIndex.clear();
  FIndexed.store(false, std::memory_order_relaxed);
}

void TRLMacroList::SetLines(std::vector<std::string> Lines) {
  FLines = std::move(Lines);
  Changed();
}

void TRLMacroList::Add(std::string Line) {
  FLines.push_back(std::move(Line));
  Changed();
}

// Built on the first lookup after a change. The acquire load pairs with the release store below,
// so a thread that sees the flag set also sees the finished map. The second test, under the lock,
// covers a thread that waited while another one built it.
const std::unordered_map<std::string, std::string_view>& TRLMacroList::Index() const {
  if (!FIndexed.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> Lock(FIndexLock);
    if (!FIndexed.load(std::memory_order_relaxed)) {
      FIndex.reserve(FLines.size());
      for (const std::string& Line : FLines) {
        const size_t Eq = Line.find('=');
        if (Eq != std::string::npos)  // the first line of a name stays
          FIndex.emplace(FoldName(std::string_view(Line).substr(0, Eq)), std::string_view(Line).substr(Eq + 1));
      }
      FIndexed.store(true, std::memory_order_release);
    }
  }
  return FIndex;
}

// Both ways of searching return the first line of the name, split at its first equals sign:
// "A=b=c" gives "b=c". The view points into the list and holds until the next change.
std::optional<std::string_view> TRLMacroList::FindView(std::string_view Name) const {
  if (FLines.size() > kUnindexedLines) {
    const auto& I = Index();
    const auto It = I.find(FoldName(Name));
    if (It == I.end()) return std::nullopt;
    return It->second;
  }
  for (const std::string& Line : FLines) {
    const size_t Eq = Line.find('=');
    if (Eq == std::string::npos || Eq != Name.size()) continue;
    if (AnsiSameText(std::string_view(Line).substr(0, Eq), Name)) return std::string_view(Line).substr(Eq + 1);
  }
  return std::nullopt;
}

// Value is left as it was when the name is missing; Value() relies on this to return an empty
// string.
bool TRLMacroList::Find(std::string_view Name, std::string& Value) const {
  const auto V = FindView(Name);
  if (V) Value.assign(*V);
  return V.has_value();
}

std::string TRLMacroList::Value(const std::string& Name) const {
  std::string V;
  Find(Name, V);
  return V;
}

void TRLMacroList::SetValue(const std::string& Name, const std::string& Value) {
  // Dropped before the lines are touched, so no view outlives its string. The search below
  // therefore goes line by line whatever the length.
  Changed();
  for (size_t I = 0; I < FLines.size(); ++I) {
    size_t Eq = FLines[I].find('=');
    // A line without an equals sign gives npos, which no name length equals. A replaced line takes
    // the letter case of the Name passed in.
    if (Eq == Name.size() && AnsiSameText(std::string_view(FLines[I]).substr(0, Eq), Name)) {
      if (Value.empty())
        FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(I));
      else
        FLines[I] = Name + "=" + Value;
      return;
    }
  }
  if (!Value.empty()) FLines.push_back(Name + "=" + Value);
}

// Four decimals and a full stop, whatever the locale.
std::string FormatMillimetres(double V) {
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 4);
  // Reached when the digits do not fit the buffer, as for a value of 1e100.
  if (R.ec != std::errc()) return "0.0000";
  return std::string(Buf, R.ptr);
}

// A missing line and one that is not a whole number both give Default.
int32_t MacroInt(const TRLMacroList& L, const char* Name, int32_t Default) {
  std::string V;
  int32_t I;
  if (L.Find(Name, V) && ParseInt(V, I)) return I;
  return Default;
}

// Returns 0 for a missing or unreadable value, so a caller cannot tell these from a stored 0.
double MacroFloat(const TRLMacroList& L, const char* Name) {
  std::string V;
  double D;
  if (L.Find(Name, V) && ParseFloat(V, D)) return D;
  return 0;
}

}  // namespace folha
