// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a recorded page is made of: the recorded values (colour, pen, brush,
// font, macro lists) and the eleven object kinds.
//
// Objects expose their F-fields directly: the painters and the export writers
// read them as they are. A surface owns its objects (pages/RLMetaSurface.h); an
// object holds its pen, brush and font as plain values. Code that treats kinds
// differently goes through the one dispatch at the end of this file. Nothing
// here is thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "pages/RLError.h"
#include "pages/RLStream.h"
#include "pages/RLTypes.h"

namespace folha {

class TRLGraphicSurface;
class TRLGraphicStorage;
class TRLGraphicObject;
class TCanvas;  // GDI-style canvas over a QPainter (pages/RLMetaCanvas.h)

// The most a text's macro references may expand it to: one line of a page,
// with room to spare for any report.
inline constexpr size_t kRLMaxDisplayText = size_t{1} << 20;
// What the macro references of a saved report's texts may add to them, on one
// page and in the whole report: a few bytes of references can name a large
// value any number of times, and every painter and writer expands each text.
inline constexpr size_t kRLMaxPageMacroText = size_t{1} << 20;
inline constexpr size_t kRLMaxReportMacroText = size_t{1} << 26;

// ---- recorded values -------------------------------------------------------

struct TRLMetaColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  friend bool operator==(const TRLMetaColor&, const TRLMetaColor&) = default;
};

using TRLMetaPenMode = uint8_t;
enum : uint8_t { MetaPenModeBlack = 1, MetaPenModeWhite, MetaPenModeNop, MetaPenModeNot,
                 MetaPenModeCopy, MetaPenModeNotCopy, MetaPenModeMergePenNot,
                 MetaPenModeMaskPenNot, MetaPenModeMergeNotPen, MetaPenModeMaskNotPen,
                 MetaPenModeMerge, MetaPenModeNotMerge, MetaPenModeMask, MetaPenModeNotMask,
                 MetaPenModeXor, MetaPenModeNotXor };
using TRLMetaPenStyle = uint8_t;
enum : uint8_t { MetaPenStyleSolid = 1, MetaPenStyleDash, MetaPenStyleDot, MetaPenStyleDashDot,
                 MetaPenStyleDashDotDot, MetaPenStyleClear, MetaPenStyleInsideFrame };
using TRLMetaBrushStyle = uint8_t;
enum : uint8_t { MetaBrushStyleSolid = 1, MetaBrushStyleClear, MetaBrushStyleHorizontal,
                 MetaBrushStyleVertical, MetaBrushStyleFDiagonal, MetaBrushStyleBDiagonal,
                 MetaBrushStyleCross, MetaBrushStyleDiagCross };
using TRLMetaFontPitch = uint8_t;
enum : uint8_t { MetaFontPitchDefault = 1, MetaFontPitchVariable, MetaFontPitchFixed };
using TRLMetaFontStyles = uint8_t;  // bit 0 bold, 1 italic, 2 underline, 3 strike-out
enum : uint8_t { MetaFontStyleBold = 1, MetaFontStyleItalic = 2, MetaFontStyleUnderline = 4,
                 MetaFontStyleStrikeOut = 8 };
using TRLMetaTextAlignment = uint8_t;
enum : uint8_t { MetaTextAlignmentLeft = 1, MetaTextAlignmentRight, MetaTextAlignmentCenter,
                 MetaTextAlignmentJustify };
using TRLMetaTextLayout = uint8_t;  // note: bottom is 2, center is 3
enum : uint8_t { MetaTextLayoutTop = 1, MetaTextLayoutBottom, MetaTextLayoutCenter,
                 MetaTextLayoutJustify };
using TRLMetaTextFlags = uint16_t;
enum : uint16_t { MetaTextFlagAutoSize = 1, MetaTextFlagKeepWhole = 4 };
using TRLMetaOrientation = uint8_t;
enum : uint8_t { MetaOrientationPortrait = 1, MetaOrientationLandscape = 2 };

using TRLMetaPointArray = std::vector<TPoint>;

// Pen, brush and font of an object: plain values, copied as they are.
struct TRLMetaPen {
  // Width 0 stays 0; any other width becomes max(1, Round(Width * Factor)).
  void Scale(double Factor);

  TRLMetaColor FColor;
  TRLMetaPenMode FMode = MetaPenModeCopy;
  TRLMetaPenStyle FStyle = MetaPenStyleSolid;
  int32_t FWidth = 0;
};

struct TRLMetaBrush {
  TRLMetaColor FColor;
  TRLMetaBrushStyle FStyle = MetaBrushStyleSolid;
};

// The name is FNameIndex in the font table of the text's page
// (TRLTextObject::FontName, TRLGraphicSurface::FontIndex).
struct TRLMetaFont {
  int32_t FPixelsPerInch = 72;
  uint8_t FCharset = 0;
  TRLMetaColor FColor;
  int32_t FHeight = 0;
  int32_t FNameIndex = 0;
  TRLMetaFontPitch FPitch = MetaFontPitchDefault;
  int32_t FSize = 0;
  TRLMetaFontStyles FStyle = 0;
};

// ---- graphic objects -------------------------------------------------------

// The group counter (starts at 0; advanced only while recording). Each thread
// has its own: a page laid out apart from the others numbers its groups from 0
// (TRLPageGroups), and the run that puts the pages in order moves them after
// the pages before it.
int32_t NewGroupId();
int32_t CurrentGroupId();
void SetCurrentGroupId(int32_t Id);

// While it lives, this thread numbers groups from 0; its counter is given back
// at the end.
class TRLPageGroups {
public:
  TRLPageGroups() : FSaved(CurrentGroupId()) { SetCurrentGroupId(0); }
  ~TRLPageGroups() { SetCurrentGroupId(FSaved); }
  TRLPageGroups(const TRLPageGroups&) = delete;
  TRLPageGroups& operator=(const TRLPageGroups&) = delete;
  int32_t Count() const { return CurrentGroupId(); }  // groups numbered so far

private:
  int32_t FSaved;
};

// The kinds of recorded objects; the value is the kind byte of the object's
// record. A new kind needs a class below and a case in VisitKind; the compiler
// then names every visitor that does not handle it.
enum class TRLObjectKind : uint8_t {
  Pixel = 1,
  Line,
  Rectangle,
  Text,
  FillRect,
  Ellipse,
  Polygon,
  Polyline,
  Image,
  SetClipRect,
  ResetClipRect,
};

// What every kind has. An object is made on its own (std::make_unique) and
// joins a page by TRLGraphicSurface::Add, which owns it from then on. A copy
// (the class's copy constructor) is on no page.
class TRLGraphicObject {
public:
  virtual ~TRLGraphicObject() = default;
  TRLGraphicObject& operator=(const TRLGraphicObject&) = delete;

  // Objects come and go by the hundred per page, several times over (recorded,
  // stored, read back): freed blocks are kept per thread for the next ones
  // (pages/RLObjectPool.cpp).
  static void* operator new(size_t Size);
  static void operator delete(void* P, size_t Size) noexcept;

  TRLObjectKind Kind() const { return FKind; }

  // The record's fields after its kind byte and size (pages/RLPageCoding.cpp).
  void SaveToStream(TRLStream& S) const;
  void LoadFromStream(TRLStream& S);
  void Offset(int32_t DX, int32_t DY);
  void Scale(double XScale, double YScale);

  TRLGraphicSurface* FSurface = nullptr;  // the page holding it
  TRect FBoundsRect;
  int32_t FGroupId;
  int32_t FTag = 0;

protected:
  explicit TRLGraphicObject(TRLObjectKind Kind);
  TRLGraphicObject(const TRLGraphicObject& Source)
      : FBoundsRect(Source.FBoundsRect), FGroupId(Source.FGroupId), FTag(Source.FTag), FKind(Source.FKind) {}

private:
  TRLObjectKind FKind;
};

class TRLPixelObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Pixel;
  TRLPixelObject() : TRLGraphicObject(kKind) {}
  TRLMetaColor FColor;
};

class TRLLineObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Line;
  TRLLineObject() : TRLGraphicObject(kKind) {}
  TPoint FFromPoint, FToPoint;
  TRLMetaPen FPen;
  TRLMetaBrush FBrush;
};

class TRLRectangleObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Rectangle;
  TRLRectangleObject() : TRLGraphicObject(kKind) {}
  TRLMetaPen FPen;
  TRLMetaBrush FBrush;
};

class TRLTextObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Text;
  TRLTextObject() : TRLGraphicObject(kKind) {}
  // FText with {Name} references resolved from the surface's, then the store's
  // macros. Throws ERLError when the references would make the text longer than
  // kRLMaxDisplayText (or than FText, when that is longer).
  std::string GetDisplayText() const;
  // The font's name from the page's table; throws ERLError when the text is on
  // no page or FFont.FNameIndex is outside the table (damaged data).
  std::string FontName() const;

  TRLMetaBrush FBrush;
  TRLMetaFont FFont;
  std::string FText;  // Windows-1252
  TPoint FOrigin;
  TRLMetaTextAlignment FAlignment = MetaTextAlignmentLeft;
  TRLMetaTextLayout FLayout = MetaTextLayoutTop;
  TRLMetaTextFlags FTextFlags = MetaTextFlagAutoSize | MetaTextFlagKeepWhole;
};

class TRLFillRectObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::FillRect;
  TRLFillRectObject() : TRLGraphicObject(kKind) {}
  TRLMetaBrush FBrush;
};

class TRLEllipseObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Ellipse;
  TRLEllipseObject() : TRLGraphicObject(kKind) {}
  TRLMetaPen FPen;
  TRLMetaBrush FBrush;
};

class TRLPolygonObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Polygon;
  TRLPolygonObject() : TRLGraphicObject(kKind) {}
  TRLMetaPen FPen;
  TRLMetaBrush FBrush;
  TRLMetaPointArray FPoints;
};

class TRLPolylineObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Polyline;
  TRLPolylineObject() : TRLGraphicObject(kKind) {}
  TRLMetaPen FPen;
  TRLMetaPointArray FPoints;
};

class TRLImageObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::Image;
  TRLImageObject() : TRLGraphicObject(kKind) {}
  std::string FData;  // "NIL", "BMP" + bitmap file, "ICO" + icon file
  bool FIntegralWidth = false;
};

// Clip marks: a set pushes the clip in force and clips to the bounds, a reset
// goes back to the one pushed.
class TRLSetClipRectObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::SetClipRect;
  TRLSetClipRectObject() : TRLGraphicObject(kKind) {}
};

class TRLResetClipRectObject final : public TRLGraphicObject {
public:
  static constexpr TRLObjectKind kKind = TRLObjectKind::ResetClipRect;
  TRLResetClipRectObject() : TRLGraphicObject(kKind) {}
};

// ---- the one dispatch over the kinds ---------------------------------------
//
// Code that treats kinds differently (coding, copying, painting, the writers,
// the file checker) goes through VisitObject with a function for every kind,
// usually a TRLOverload of one lambda per class: a kind it does not handle is a
// compile error there. ObjectAs serves code that looks at one kind only.

// Calls Fn with std::type_identity<the class of Kind>.
template <class F>
decltype(auto) VisitKind(TRLObjectKind Kind, F&& Fn) {
  switch (Kind) {
    case TRLObjectKind::Pixel: return Fn(std::type_identity<TRLPixelObject>{});
    case TRLObjectKind::Line: return Fn(std::type_identity<TRLLineObject>{});
    case TRLObjectKind::Rectangle: return Fn(std::type_identity<TRLRectangleObject>{});
    case TRLObjectKind::Text: return Fn(std::type_identity<TRLTextObject>{});
    case TRLObjectKind::FillRect: return Fn(std::type_identity<TRLFillRectObject>{});
    case TRLObjectKind::Ellipse: return Fn(std::type_identity<TRLEllipseObject>{});
    case TRLObjectKind::Polygon: return Fn(std::type_identity<TRLPolygonObject>{});
    case TRLObjectKind::Polyline: return Fn(std::type_identity<TRLPolylineObject>{});
    case TRLObjectKind::Image: return Fn(std::type_identity<TRLImageObject>{});
    case TRLObjectKind::SetClipRect: return Fn(std::type_identity<TRLSetClipRectObject>{});
    case TRLObjectKind::ResetClipRect: return Fn(std::type_identity<TRLResetClipRectObject>{});
  }
  // Only the classes above make objects, each with its own kind.
  throw ERLInternalError("Object of unknown kind " + std::to_string(static_cast<int>(Kind)));
}

// Calls Fn with O as its own class (const when O is).
template <class TObject, class F>
  requires std::is_same_v<std::remove_const_t<TObject>, TRLGraphicObject>
decltype(auto) VisitObject(TObject& O, F&& Fn) {
  return VisitKind(O.Kind(), [&](auto Tag) -> decltype(auto) {
    using T = typename decltype(Tag)::type;
    return Fn(static_cast<std::conditional_t<std::is_const_v<TObject>, const T, T>&>(O));
  });
}

template <class... F>
struct TRLOverload : F... {
  using F::operator()...;
};
template <class... F>
TRLOverload(F...) -> TRLOverload<F...>;

// O as a T (const when O is) when it is of T's kind, else nullptr.
template <class T, class TObject>
  requires std::is_same_v<std::remove_const_t<TObject>, TRLGraphicObject>
auto* ObjectAs(TObject* O) {
  using U = std::conditional_t<std::is_const_v<TObject>, const T, T>;
  return O != nullptr && O->Kind() == T::kKind ? static_cast<U*>(O) : nullptr;
}

inline bool IsClipMark(const TRLGraphicObject& O) {
  return O.Kind() == TRLObjectKind::SetClipRect || O.Kind() == TRLObjectKind::ResetClipRect;
}

// The kind of a record's kind byte; false for a byte of no kind (readers skip
// such a record by its size).
inline bool KindOfByte(uint8_t Byte, TRLObjectKind& Kind) {
  if (Byte < static_cast<uint8_t>(TRLObjectKind::Pixel) || Byte > static_cast<uint8_t>(TRLObjectKind::ResetClipRect))
    return false;
  Kind = static_cast<TRLObjectKind>(Byte);
  return true;
}

// A new object of Kind; a copy of O, on no page.
std::unique_ptr<TRLGraphicObject> NewObject(TRLObjectKind Kind);
std::unique_ptr<TRLGraphicObject> CopyObject(const TRLGraphicObject& O);

// ---- string lists of Name=Value lines (macros) -----------------------------

// Names are compared without regard to letter case; setting an empty value
// removes the line; the first line of a name is the one found.
//
// A saved report's list can hold any number of lines and its texts any number of
// references, so a long list is indexed on its first search, once: a search
// then costs the same whatever the list's length. The index is built under a
// lock, so that threads reading one page or store at once may search it; a
// change (which nothing may make while others read) drops it.
class TRLMacroList {
public:
  TRLMacroList() = default;
  TRLMacroList(const TRLMacroList& Other) : FLines(Other.FLines) {}
  TRLMacroList& operator=(const TRLMacroList& Other);
  explicit TRLMacroList(std::vector<std::string> Lines) : FLines(std::move(Lines)) {}

  const std::vector<std::string>& Lines() const { return FLines; }
  void SetLines(std::vector<std::string> Lines);
  void Add(std::string Line);
  void Clear() { SetLines({}); }

  bool Find(std::string_view Name, std::string& Value) const;
  // The value of Name's line as a view into the list (valid until it changes),
  // or nullopt.
  std::optional<std::string_view> FindView(std::string_view Name) const;
  std::string Value(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);

private:
  void Changed();
  const std::unordered_map<std::string, std::string_view>& Index() const;

  std::vector<std::string> FLines;
  mutable std::mutex FIndexLock;
  mutable std::atomic<bool> FIndexed{false};
  mutable std::unordered_map<std::string, std::string_view> FIndex;  // folded name -> value
};

// The bytes a text's macro references add to it when expanded from Page's and
// then Store's macros (either may be null), counted without expanding it; the
// count stops once it passes Stop.
size_t MacroTextAdded(const std::string& Text, const TRLMacroList* Page, const TRLMacroList* Store,
                      size_t Stop = SIZE_MAX);

// Page and store macros holding numbers: an integer (Default when missing or not
// a number), millimetres (0 when missing), and millimetres written with four
// decimals and a full stop, whatever the locale.
int32_t MacroInt(const TRLMacroList& L, const char* Name, int32_t Default);
double MacroFloat(const TRLMacroList& L, const char* Name);
std::string FormatMillimetres(double V);

}  // namespace folha
