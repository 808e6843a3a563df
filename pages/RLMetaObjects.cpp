// The recorded values and the eleven object kinds: copying, offsetting and
// scaling them, and a text's macro references. Their byte layout is in
// RLPageCoding.cpp, their painting in RLMetaPaint.cpp, their memory in
// RLObjectPool.cpp.
#include "pages/RLMetaObjects.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>

#include "pages/RLCodec.h"
#include "pages/RLError.h"
#include "pages/RLMetaSurface.h"
#include "pages/RLPageStore.h"

namespace folha {
namespace {

int32_t gGroupId = 0;

TPoint ScalePoint(const TPoint& P, double XScale, double YScale) {
  return TPoint{RLRound(P.X * XScale), RLRound(P.Y * YScale)};
}

inline void OffsetPoint(TPoint& P, int32_t DX, int32_t DY) {
  // Wrap rather than overflow: damaged pages may hold any coordinate.
  P.X = static_cast<int32_t>(static_cast<uint32_t>(P.X) + static_cast<uint32_t>(DX));
  P.Y = static_cast<int32_t>(static_cast<uint32_t>(P.Y) + static_cast<uint32_t>(DY));
}

bool ParseInt(const std::string& Text, int32_t& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

bool ParseFloat(const std::string& Text, double& V) {
  const char* B = Text.data();
  const char* E = B + Text.size();
  while (B < E && *B == ' ') ++B;
  if (B < E && *B == '+') ++B;
  auto R = std::from_chars(B, E, V, std::chars_format::general);
  return R.ec == std::errc() && R.ptr == E && B != E;
}

}  // namespace

// ---- recorded pen, brush, font ---------------------------------------------

void TRLMetaPen::Assign(const TRLMetaPen& Source) {
  FColor = Source.FColor;
  FMode = Source.FMode;
  FStyle = Source.FStyle;
  FWidth = Source.FWidth;
}

void TRLMetaPen::Scale(double Factor) {
  if (FWidth != 0) FWidth = std::max(1, RLRound(FWidth * Factor));
}

void TRLMetaBrush::Assign(const TRLMetaBrush& Source) {
  FColor = Source.FColor;
  FStyle = Source.FStyle;
}

void TRLMetaFont::Assign(const TRLMetaFont& Source) {
  FPixelsPerInch = Source.FPixelsPerInch;
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  FHeight = Source.FHeight;
  SetName(Source.GetName());
  FPitch = Source.FPitch;
  FSize = Source.FSize;
  FStyle = Source.FStyle;
}

std::string TRLMetaFont::GetName() const {
  const TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  if (FNameIndex < 0 || static_cast<size_t>(FNameIndex) >= Surface->FFonts.size())
    throw ERLError("Font name index " + std::to_string(FNameIndex) + " out of range");
  return Surface->FFonts[static_cast<size_t>(FNameIndex)];
}

void TRLMetaFont::SetName(const std::string& Name) {
  TRLGraphicSurface* Surface = FOwner ? FOwner->FSurface : nullptr;
  if (Surface == nullptr) throw ERLError("Font without a page");
  FNameIndex = Surface->FontIndex(Name);
}


// ---- group counter ---------------------------------------------------------

int32_t NewGroupId() { return ++gGroupId; }
int32_t CurrentGroupId() { return gGroupId; }

// ---- graphic objects -------------------------------------------------------

TRLGraphicObject::TRLGraphicObject(TRLGraphicSurface* Surface)
    : FSurface(Surface), FGroupId(gGroupId) {
  if (FSurface) FSurface->AddObject(this);
}

TRLGraphicObject::~TRLGraphicObject() {
  if (FSurface) FSurface->RemoveObject(this);
}

void TRLGraphicObject::Assign(const TRLGraphicObject& Source) {
  FBoundsRect = Source.FBoundsRect;
  FGroupId = Source.FGroupId;
  FTag = Source.FTag;
}

void TRLGraphicObject::Offset(int32_t DX, int32_t DY) {
  TPoint TL{FBoundsRect.Left, FBoundsRect.Top}, BR{FBoundsRect.Right, FBoundsRect.Bottom};
  OffsetPoint(TL, DX, DY);
  OffsetPoint(BR, DX, DY);
  FBoundsRect = TRect{TL.X, TL.Y, BR.X, BR.Y};
}

void TRLGraphicObject::Scale(double XScale, double YScale) {
  FBoundsRect.Left = RLRound(FBoundsRect.Left * XScale);
  FBoundsRect.Top = RLRound(FBoundsRect.Top * YScale);
  FBoundsRect.Right = RLRound(FBoundsRect.Right * XScale);
  FBoundsRect.Bottom = RLRound(FBoundsRect.Bottom * YScale);
}

TRLGraphicObject* TRLGraphicObject::CloneTo(TRLGraphicSurface* Surface) const {
  TRLGraphicObject* Copy = NewInstance(Surface);
  try {
    Copy->Assign(*this);
  } catch (...) {
    delete Copy;
    throw;
  }
  return Copy;
}

// pixel
void TRLPixelObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPixelObject*>(&Source)) FColor = P->FColor;
}

// line
TRLLineObject::TRLLineObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLLineObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLLineObject*>(&Source)) {
    FFromPoint = P->FFromPoint;
    FToPoint = P->FToPoint;
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLLineObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  OffsetPoint(FFromPoint, DX, DY);
  OffsetPoint(FToPoint, DX, DY);
}
void TRLLineObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FFromPoint = ScalePoint(FFromPoint, XScale, YScale);
  FToPoint = ScalePoint(FToPoint, XScale, YScale);
  FPen->Scale(XScale);
}

// rectangle
TRLRectangleObject::TRLRectangleObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLRectangleObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLRectangleObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLRectangleObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FPen->Scale(XScale);
}

// text
TRLTextObject::TRLTextObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FBrush(this), FFont(this) {}
void TRLTextObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLTextObject*>(&Source)) {
    FAlignment = P->FAlignment;
    FTextFlags = P->FTextFlags;
    FBrush->Assign(*P->FBrush);
    FFont->Assign(*P->FFont);
    FLayout = P->FLayout;
    FOrigin = P->FOrigin;
    FText = P->FText;
  }
}
void TRLTextObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  OffsetPoint(FOrigin, DX, DY);
}
void TRLTextObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FOrigin = ScalePoint(FOrigin, XScale, YScale);
  FFont->FSize = RLRound(FFont->FSize * YScale);
}

std::string TRLTextObject::GetDisplayText() const {
  if (FText.find('{') == std::string::npos) return FText;  // the common case
  const TRLMacroList* PageMacros = FSurface ? &FSurface->FMacros : nullptr;
  const TRLGraphicStorage* Store = FSurface ? FSurface->FStorage : nullptr;
  // Built front to back (a replacement in place would move the tail each time),
  // and capped: a saved report is outside input, and a large value referenced
  // many times would otherwise ask for any amount of memory.
  const size_t Limit = std::max(kRLMaxDisplayText, FText.size());
  // Each reference searches both lists; many references over long lists would
  // cost their product, so past a few searches the lists are indexed once (by
  // the folded name, the page's first line of a name first, as the search finds).
  std::optional<std::unordered_map<std::string, std::string_view>> Index;
  int Searches = 0;
  auto Fold = [](std::string_view Name) {
    std::string F(Name);
    for (char& C : F) C = static_cast<char>(AnsiLowerChar(static_cast<unsigned char>(C)));
    return F;
  };
  std::string Value;
  auto Lookup = [&](std::string_view Name) {
    if (!Index && ++Searches > 32) {
      Index.emplace();
      for (const TRLMacroList* L : {PageMacros, Store ? &Store->Macros() : nullptr})
        if (L)
          for (const std::string& Line : L->Lines) {
            const size_t Eq = Line.find('=');
            if (Eq != std::string::npos)
              Index->emplace(Fold(std::string_view(Line).substr(0, Eq)), std::string_view(Line).substr(Eq + 1));
          }
    }
    if (Index) {
      const auto It = Index->find(Fold(Name));
      if (It == Index->end()) return false;
      Value.assign(It->second);
      return true;
    }
    const std::string Key(Name);
    return (PageMacros && PageMacros->Find(Key, Value)) || (Store && Store->Macros().Find(Key, Value));
  };
  std::string Out;
  size_t P = 0;
  while (P < FText.size()) {
    const size_t Open = FText.find('{', P);
    if (Open == std::string::npos) break;
    const size_t Close = FText.find('}', Open + 1);
    if (Close == std::string::npos) break;
    const std::string_view Name(FText.data() + Open + 1, Close - Open - 1);
    const bool Found = Lookup(Name);
    // An unknown name stays as written; scanning goes on at its closing brace.
    const size_t Keep = Found ? Open : Close;
    Out.append(FText, P, Keep - P);
    if (Found) {
      if (Out.size() + Value.size() > Limit)
        throw ERLError("A text's macro references expand to more than the limit of " +
                       std::to_string(kRLMaxDisplayText) + " bytes of expanded text (at {" +
                       std::string(Name) + "})");
      Out += Value;
      P = Close + 1;
    } else {
      P = Close;
    }
  }
  Out.append(FText, P, std::string::npos);
  return Out;
}

// fill rectangle
TRLFillRectObject::TRLFillRectObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FBrush(this) {}
void TRLFillRectObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLFillRectObject*>(&Source)) FBrush->Assign(*P->FBrush);
}

// ellipse
TRLEllipseObject::TRLEllipseObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLEllipseObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLEllipseObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
  }
}
void TRLEllipseObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  FPen->Scale(XScale);
}

// polygon
TRLPolygonObject::TRLPolygonObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this), FBrush(this) {}
void TRLPolygonObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPolygonObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FBrush->Assign(*P->FBrush);
    FPoints = P->FPoints;
  }
}
void TRLPolygonObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  for (TPoint& P : FPoints) OffsetPoint(P, DX, DY);
}
void TRLPolygonObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  for (TPoint& P : FPoints) P = ScalePoint(P, XScale, YScale);
  FPen->Scale(XScale);
}

// polyline
TRLPolylineObject::TRLPolylineObject(TRLGraphicSurface* Surface)
    : TRLGraphicObject(Surface), FPen(this) {}
void TRLPolylineObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLPolylineObject*>(&Source)) {
    FPen->Assign(*P->FPen);
    FPoints = P->FPoints;
  }
}
void TRLPolylineObject::Offset(int32_t DX, int32_t DY) {
  TRLGraphicObject::Offset(DX, DY);
  for (TPoint& P : FPoints) OffsetPoint(P, DX, DY);
}
void TRLPolylineObject::Scale(double XScale, double YScale) {
  TRLGraphicObject::Scale(XScale, YScale);
  for (TPoint& P : FPoints) P = ScalePoint(P, XScale, YScale);
  FPen->Scale(XScale);
}

// image
void TRLImageObject::Assign(const TRLGraphicObject& Source) {
  TRLGraphicObject::Assign(Source);
  if (auto* P = dynamic_cast<const TRLImageObject*>(&Source)) {
    FData = P->FData;
    FIntegralWidth = P->FIntegralWidth;
  }
}

TRLGraphicObject* CreateGraphicObject(uint8_t Kind, TRLGraphicSurface* Surface) {
  switch (Kind) {
    case 1: return new TRLPixelObject(Surface);
    case 2: return new TRLLineObject(Surface);
    case 3: return new TRLRectangleObject(Surface);
    case 4: return new TRLTextObject(Surface);
    case 5: return new TRLFillRectObject(Surface);
    case 6: return new TRLEllipseObject(Surface);
    case 7: return new TRLPolygonObject(Surface);
    case 8: return new TRLPolylineObject(Surface);
    case 9: return new TRLImageObject(Surface);
    case 10: return new TRLSetClipRectObject(Surface);
    case 11: return new TRLResetClipRectObject(Surface);
    default: return nullptr;
  }
}

// ---- macro lists -----------------------------------------------------------

bool TRLMacroList::Find(const std::string& Name, std::string& Value) const {
  for (const std::string& Line : Lines) {
    size_t Eq = Line.find('=');
    if (Eq == std::string::npos || Eq != Name.size()) continue;
    if (AnsiSameText(std::string_view(Line).substr(0, Eq), Name)) {
      Value.assign(Line, Eq + 1, std::string::npos);
      return true;
    }
  }
  return false;
}

std::string TRLMacroList::Value(const std::string& Name) const {
  std::string V;
  Find(Name, V);
  return V;
}

void TRLMacroList::SetValue(const std::string& Name, const std::string& Value) {
  for (size_t I = 0; I < Lines.size(); ++I) {
    size_t Eq = Lines[I].find('=');
    if (Eq == Name.size() && AnsiSameText(std::string_view(Lines[I]).substr(0, Eq), Name)) {
      if (Value.empty())
        Lines.erase(Lines.begin() + static_cast<std::ptrdiff_t>(I));
      else
        Lines[I] = Name + "=" + Value;
      return;
    }
  }
  if (!Value.empty()) Lines.push_back(Name + "=" + Value);
}

// Four decimals and a full stop, whatever the locale.
std::string FormatMillimetres(double V) {
  char Buf[64];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V, std::chars_format::fixed, 4);
  if (R.ec != std::errc()) return "0.0000";
  return std::string(Buf, R.ptr);
}

int32_t MacroInt(const TRLMacroList& L, const char* Name, int32_t Default) {
  std::string V;
  int32_t I;
  if (L.Find(Name, V) && ParseInt(V, I)) return I;
  return Default;
}

double MacroFloat(const TRLMacroList& L, const char* Name) {
  std::string V;
  double D;
  if (L.Find(Name, V) && ParseFloat(V, D)) return D;
  return 0;
}

}  // namespace folha
