#pragma once
// What a recorded page is made of: the recorded values (colour, pen, brush,
// font, macro lists) and the eleven object kinds.
//
// Objects expose their F-fields directly: the painters and the export writers
// read them as they are. A surface owns its objects (pages/RLMetaSurface.h); an
// object owns its pen, brush and font records. Nothing here is thread-safe.
#include <cstdint>
#include <string>
#include <vector>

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

class TRLMetaPen {
public:
  explicit TRLMetaPen(TRLGraphicObject* Owner) : FOwner(Owner) {}
  void Assign(const TRLMetaPen& Source);
  // Width 0 stays 0; any other width becomes max(1, Round(Width * Factor)).
  void Scale(double Factor);
  void SaveToStream(TRLStream& S) const;
  void LoadFromStream(TRLStream& S);

  TRLGraphicObject* FOwner;
  TRLMetaColor FColor;
  TRLMetaPenMode FMode = MetaPenModeCopy;
  TRLMetaPenStyle FStyle = MetaPenStyleSolid;
  int32_t FWidth = 0;
};

class TRLMetaBrush {
public:
  explicit TRLMetaBrush(TRLGraphicObject* Owner) : FOwner(Owner) {}
  void Assign(const TRLMetaBrush& Source);
  void SaveToStream(TRLStream& S) const;
  void LoadFromStream(TRLStream& S);

  TRLGraphicObject* FOwner;
  TRLMetaColor FColor;
  TRLMetaBrushStyle FStyle = MetaBrushStyleSolid;
};

class TRLMetaFont {
public:
  explicit TRLMetaFont(TRLGraphicObject* Owner) : FOwner(Owner) {}
  // Copies every field; the name by its text, entered into this font's surface table.
  void Assign(const TRLMetaFont& Source);
  // Through the owner surface's font-name table (case-insensitive, appended when new).
  // GetName throws ERLError when FNameIndex is outside the table (damaged data).
  std::string GetName() const;
  void SetName(const std::string& Name);
  void SaveToStream(TRLStream& S) const;
  void LoadFromStream(TRLStream& S);

  TRLGraphicObject* FOwner;
  int32_t FPixelsPerInch = 72;
  uint8_t FCharset = 0;
  TRLMetaColor FColor;
  int32_t FHeight = 0;
  int32_t FNameIndex = 0;
  TRLMetaFontPitch FPitch = MetaFontPitchDefault;
  int32_t FSize = 0;
  TRLMetaFontStyles FStyle = 0;
};

// The pen, brush or font record of an object, kept inside the object: a page
// holds hundreds of objects and is built, copied and read back several times,
// so one allocation per record would dominate. Used like the owning pointer
// it replaces (->, *, get()); never empty.
template <class T>
class TRLMetaPart {
public:
  explicit TRLMetaPart(TRLGraphicObject* Owner) : FValue(Owner) {}
  TRLMetaPart(const TRLMetaPart&) = delete;
  TRLMetaPart& operator=(const TRLMetaPart&) = delete;
  T* operator->() { return &FValue; }
  const T* operator->() const { return &FValue; }
  T& operator*() { return FValue; }
  const T& operator*() const { return FValue; }
  T* get() { return &FValue; }
  const T* get() const { return &FValue; }
  explicit operator bool() const { return true; }

private:
  T FValue;
};

// ---- graphic objects -------------------------------------------------------

// Process-wide group counter (starts at 0; advanced only while recording).
int32_t NewGroupId();
int32_t CurrentGroupId();

class TRLGraphicObject {
public:
  explicit TRLGraphicObject(TRLGraphicSurface* Surface);  // joins Surface's list
  virtual ~TRLGraphicObject();                            // leaves it
  TRLGraphicObject(const TRLGraphicObject&) = delete;
  TRLGraphicObject& operator=(const TRLGraphicObject&) = delete;

  // Objects come and go by the hundred per page, several times over (recorded,
  // stored, read back): freed blocks are kept per thread for the next ones.
  static void* operator new(size_t Size);
  static void operator delete(void* P, size_t Size) noexcept;

  virtual uint8_t KindCode() const = 0;
  virtual void SaveToStream(TRLStream& S) const;
  virtual void LoadFromStream(TRLStream& S);
  virtual void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) = 0;
  virtual void Assign(const TRLGraphicObject& Source);
  virtual void Offset(int32_t DX, int32_t DY);
  virtual void Scale(double XScale, double YScale);
  // A new object of the same class on Surface, assigned from this one.
  TRLGraphicObject* CloneTo(TRLGraphicSurface* Surface) const;

  TRLGraphicSurface* FSurface;
  TRect FBoundsRect;
  int32_t FGroupId;
  int32_t FTag = 0;
  int32_t FExportTag = 0;

protected:
  virtual TRLGraphicObject* NewInstance(TRLGraphicSurface* Surface) const = 0;
};

class TRLPixelObject final : public TRLGraphicObject {
public:
  explicit TRLPixelObject(TRLGraphicSurface* Surface) : TRLGraphicObject(Surface) {}
  uint8_t KindCode() const override { return 1; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  TRLMetaColor FColor;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLPixelObject(S); }
};

class TRLLineObject final : public TRLGraphicObject {
public:
  explicit TRLLineObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 2; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Offset(int32_t DX, int32_t DY) override;
  void Scale(double XScale, double YScale) override;
  TPoint FFromPoint, FToPoint;
  TRLMetaPart<TRLMetaPen> FPen;
  TRLMetaPart<TRLMetaBrush> FBrush;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLLineObject(S); }
};

class TRLRectangleObject final : public TRLGraphicObject {
public:
  explicit TRLRectangleObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 3; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Scale(double XScale, double YScale) override;
  TRLMetaPart<TRLMetaPen> FPen;
  TRLMetaPart<TRLMetaBrush> FBrush;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLRectangleObject(S); }
};

class TRLTextObject final : public TRLGraphicObject {
public:
  explicit TRLTextObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 4; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Offset(int32_t DX, int32_t DY) override;
  void Scale(double XScale, double YScale) override;
  // FText with {Name} references resolved from the surface's, then the store's
  // macros. Throws ERLError when the references would make the text longer than
  // kRLMaxDisplayText (or than FText, when that is longer).
  std::string GetDisplayText() const;

  TRLMetaPart<TRLMetaBrush> FBrush;
  TRLMetaPart<TRLMetaFont> FFont;
  std::string FText;  // Windows-1252
  TPoint FOrigin;
  TRLMetaTextAlignment FAlignment = MetaTextAlignmentLeft;
  TRLMetaTextLayout FLayout = MetaTextLayoutTop;
  TRLMetaTextFlags FTextFlags = MetaTextFlagAutoSize | MetaTextFlagKeepWhole;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLTextObject(S); }
};

class TRLFillRectObject final : public TRLGraphicObject {
public:
  explicit TRLFillRectObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 5; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  TRLMetaPart<TRLMetaBrush> FBrush;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLFillRectObject(S); }
};

class TRLEllipseObject final : public TRLGraphicObject {
public:
  explicit TRLEllipseObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 6; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Scale(double XScale, double YScale) override;
  TRLMetaPart<TRLMetaPen> FPen;
  TRLMetaPart<TRLMetaBrush> FBrush;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLEllipseObject(S); }
};

class TRLPolygonObject final : public TRLGraphicObject {
public:
  explicit TRLPolygonObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 7; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Offset(int32_t DX, int32_t DY) override;
  void Scale(double XScale, double YScale) override;
  TRLMetaPart<TRLMetaPen> FPen;
  TRLMetaPart<TRLMetaBrush> FBrush;
  TRLMetaPointArray FPoints;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLPolygonObject(S); }
};

class TRLPolylineObject final : public TRLGraphicObject {
public:
  explicit TRLPolylineObject(TRLGraphicSurface* Surface);
  uint8_t KindCode() const override { return 8; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  void Offset(int32_t DX, int32_t DY) override;
  void Scale(double XScale, double YScale) override;
  TRLMetaPart<TRLMetaPen> FPen;
  TRLMetaPointArray FPoints;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLPolylineObject(S); }
};

class TRLImageObject final : public TRLGraphicObject {
public:
  explicit TRLImageObject(TRLGraphicSurface* Surface) : TRLGraphicObject(Surface) {}
  uint8_t KindCode() const override { return 9; }
  void SaveToStream(TRLStream& S) const override;
  void LoadFromStream(TRLStream& S) override;
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;
  void Assign(const TRLGraphicObject& Source) override;
  std::string FData;  // "NIL", "BMP" + bitmap file, "ICO" + icon file
  bool FIntegralWidth = false;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLImageObject(S); }
};

class TRLSetClipRectObject final : public TRLGraphicObject {
public:
  explicit TRLSetClipRectObject(TRLGraphicSurface* Surface) : TRLGraphicObject(Surface) {}
  uint8_t KindCode() const override { return 10; }
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLSetClipRectObject(S); }
};

class TRLResetClipRectObject final : public TRLGraphicObject {
public:
  explicit TRLResetClipRectObject(TRLGraphicSurface* Surface) : TRLGraphicObject(Surface) {}
  uint8_t KindCode() const override { return 11; }
  void PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) override;

protected:
  TRLGraphicObject* NewInstance(TRLGraphicSurface* S) const override { return new TRLResetClipRectObject(S); }
};

// A new object of the given kind code (1..11) on Surface, or nullptr for other codes.
TRLGraphicObject* CreateGraphicObject(uint8_t Kind, TRLGraphicSurface* Surface);

// ---- string lists of Name=Value lines (macros) -----------------------------

// Names are compared without regard to letter case; setting an empty value removes the line.
struct TRLMacroList {
  std::vector<std::string> Lines;
  bool Find(const std::string& Name, std::string& Value) const;
  std::string Value(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);
};

// Page and store macros holding numbers: an integer (Default when missing or not
// a number), millimetres (0 when missing), and millimetres written with four
// decimals and a full stop, whatever the locale.
int32_t MacroInt(const TRLMacroList& L, const char* Name, int32_t Default);
double MacroFloat(const TRLMacroList& L, const char* Name);
std::string FormatMillimetres(double V);

}  // namespace folha
