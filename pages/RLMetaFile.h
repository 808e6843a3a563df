#pragma once
// Recorded pages: the device-independent page model, the page store with its
// temporary file, and the native report file (.rpf).
//
// Objects expose their F-fields directly: the painters and the export writers
// read them as they are. A surface owns its objects; an object owns its pen,
// brush and font records. Nothing here is thread-safe.
#include <QImage>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/RLStream.h"
#include "pages/RLTempFiles.h"
#include "pages/RLTypes.h"

namespace folha {

class TRLGraphicSurface;
class TRLGraphicStorage;
class TRLGraphicObject;
class TCanvas;  // GDI-style canvas over a QPainter (pages/RLMetaCanvas.h)

// The first bytes of a page record and of a native report file.
inline constexpr char kRLSurfaceSignature[] = "RLGraphicSurface3\x1A";
inline constexpr char kRLStorageSignature[] = "RLGraphicStorage3\x1A";
inline constexpr size_t kRLSignatureLength = 18;
static_assert(sizeof kRLSurfaceSignature == kRLSignatureLength + 1 &&
              sizeof kRLStorageSignature == kRLSignatureLength + 1);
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

// ---- pictures --------------------------------------------------------------

struct TGraphic {
  enum TKind { gkNone, gkBitmap, gkIcon, gkOther };
  TKind Kind = gkNone;
  QImage Image;
  int Width() const { return Kind == gkNone ? 0 : Image.width(); }
  int Height() const { return Kind == gkNone ? 0 : Image.height(); }
};

// "NIL" / "BMP" + bitmap file / "ICO" + icon file; other pictures are drawn onto a bitmap.
std::string GraphicToString(const TGraphic& Graphic);
// Empty or "NIL" gives no picture; throws ERLError when the bytes are not a valid
// picture or declare more than kRLMaxPicturePixels.
TGraphic StringToGraphic(const std::string& Data);
// 4096 x 4096: a page-sized picture at 300 dpi has half as many.
inline constexpr int64_t kRLMaxPicturePixels = int64_t{1} << 24;

// ---- string lists of Name=Value lines (macros) -----------------------------

// Names are compared without regard to letter case; setting an empty value removes the line.
struct TRLMacroList {
  std::vector<std::string> Lines;
  bool Find(const std::string& Name, std::string& Value) const;
  std::string Value(const std::string& Name) const;
  void SetValue(const std::string& Name, const std::string& Value);
};

// ---- page surface ----------------------------------------------------------

class TRLGraphicSurface {
public:
  TRLGraphicSurface();
  ~TRLGraphicSurface();
  TRLGraphicSurface(const TRLGraphicSurface&) = delete;
  TRLGraphicSurface& operator=(const TRLGraphicSurface&) = delete;

  void Open();
  void Close();
  void Clear();
  int ObjectCount() const { return static_cast<int>(FObjects.size()); }
  TRLGraphicObject* Objects(int Index) const { return FObjects[static_cast<size_t>(Index)]; }

  void SetPen(const TPen& Pen) { FPen = Pen; }
  void SetBrush(const TBrush& Brush) { FBrush = Brush; }
  void SetFont(const TFont& Font) { FFont = Font; }
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }

  // Measured with the current font at 96 pixels per inch (QFontMetrics).
  int TextWidth(const std::string& Text) const;
  int TextHeight(const std::string& Text) const;

  // Leaves the current store's cache (without being freed); does not join the new one.
  void SetStorage(TRLGraphicStorage* Storage);
  TRLGraphicStorage* Storage() const { return FStorage; }

  void SaveToStream(TRLStream& S) const;
  void LoadFromStream(TRLStream& S);  // throws ERLError("File is corrupted!")

  // Recording: each opens the surface, sets FModified and appends one object.
  void FillRect(const TRect& R);
  void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void Polygon(const std::vector<TPoint>& Points);
  void TextRectEx(const TRect& R, int32_t X, int32_t Y, const std::string& Text,
                  TRLMetaTextAlignment Alignment, TRLMetaTextLayout Layout,
                  TRLMetaTextFlags TextFlags);
  void Draw(int32_t X, int32_t Y, const TGraphic& Graphic, bool IntegralWidth = false);
  void StretchDraw(const TRect& R, const TGraphic& Graphic, bool IntegralWidth = false);
  void SetClipRect(const TRect& R);
  void ResetClipRect();  // throws ERLError when the clip stack is empty (unpaired call)

  // Throws ERLError when SourceRect has zero width or height.
  void CopyRect(const TRect& DestRect, const TRLGraphicSurface& Source, const TRect& SourceRect);
  void DrawSurface(int32_t X, int32_t Y, const TRLGraphicSurface& Source);
  // As CopyRect and DrawSurface, but the objects leave Source and join this
  // surface instead of being copied: for a Source that is cleared next anyway
  // (the report's band and page work surfaces). The result on this surface is
  // the same; a scaled MoveRect copies, as CopyRect.
  void MoveRect(const TRect& DestRect, TRLGraphicSurface& Source, const TRect& SourceRect);
  void MoveSurface(int32_t X, int32_t Y, TRLGraphicSurface& Source);
  bool FindFreeRow(int32_t NearRow, int32_t& FreeRow) const;

  void PushClipRect(const TRect& R) { FClipStack.push_back(R); }
  void PopClipRect(TRect& R);  // throws ERLError when the stack is empty

  // Paints every object into Rect of the canvas (pages/RLMetaPaint.cpp).
  void PaintTo(TCanvas& Canvas, const TRect& R);

  // Page macros: "Orientation", "PaperWidth", "PaperHeight".
  TRLMetaOrientation Orientation() const;
  void SetOrientation(TRLMetaOrientation V);
  double PaperWidth() const;
  void SetPaperWidth(double Millimetres);
  double PaperHeight() const;
  void SetPaperHeight(double Millimetres);

  // Index of Name in FFonts (case-insensitive), appended when missing.
  int32_t FontIndex(const std::string& Name);

  // Called by objects as they are created and destroyed.
  void AddObject(TRLGraphicObject* Object) { FObjects.push_back(Object); }
  void RemoveObject(TRLGraphicObject* Object);

  TRLGraphicStorage* FStorage = nullptr;
  int32_t FPageIndex = -1;
  std::vector<TRLGraphicObject*> FObjects;  // owned
  int32_t FWidth = 0, FHeight = 0;
  TBrush FBrush;  // solid white
  TFont FFont;    // black
  TPen FPen;      // black
  bool FOpened = false;
  bool FModified = false;
  std::vector<std::string> FFonts;
  std::vector<TRect> FClipStack;
  TRect FClipRect;
  TRLMacroList FMacros;

private:
  // Whether Source's objects (those meeting *Within, or all) can move here: not
  // from this surface, and every font of theirs in Source's table.
  bool CanMoveObjects(const TRLGraphicSurface& Source, const TRect* Within) const;
  // Moves them here, offset by DX, DY, in their order.
  void MoveObjects(TRLGraphicSurface& Source, const TRect* Within, int32_t DX, int32_t DY);
  // Frees every object (each detached first, so none searches the list as it goes).
  void DeleteObjects();
};

// ---- page store ------------------------------------------------------------

// A user of a store (report, preview, filter). The store tells its remaining
// users when it is destroyed.
class TRLStorageUser {
public:
  virtual ~TRLStorageUser() = default;
  virtual void StorageDestroyed(TRLGraphicStorage* Storage) { (void)Storage; }
};

class TRLGraphicStorage {
public:
  // Owner: the object that deletes the store. A store without owner (nullptr) must be
  // created with new: it deletes itself when its last registered user leaves.
  explicit TRLGraphicStorage(const void* Owner = nullptr);
  ~TRLGraphicStorage();
  TRLGraphicStorage(const TRLGraphicStorage&) = delete;
  TRLGraphicStorage& operator=(const TRLGraphicStorage&) = delete;

  void AddReference(TRLStorageUser* User);
  // May delete this store (no owner, last user gone).
  void RemoveReference(TRLStorageUser* User);

  // Takes ownership of Surface: writes it to the temporary file and caches it.
  // When writing fails the surface is freed and ERLError is thrown.
  void Add(TRLGraphicSurface* Surface);
  void Clear();
  int PageCount() const { return static_cast<int>(FPageOffsets.size()); }
  // The page, or nullptr (index out of range, or the page could not be read back;
  // LastError() then says why, naming the page by its 1-based number, e.g.
  // "Page 3 could not be read back: File is corrupted!"). The store owns the page.
  TRLGraphicSurface* Pages(int Index);
  const std::string& LastError() const { return FLastError; }

  void SaveToStream(TRLStream& S);
  // Atomic: written beside the target and renamed into place; throws ERLError.
  void SaveToFile(const std::string& FileName);
  void FlushCache();
  // Writes Surface's record at the end of the temporary file (creating it when needed).
  void StorePage(TRLGraphicSurface* Surface);
  // Appends an already encoded surface record (Size bytes, as a native file holds
  // it) to the temporary file as the next page, without decoding it. Throws
  // ERLError when writing fails; the page is then not added.
  void AppendPageRecord(const char* Data, int32_t Size);
  // Called by a surface leaving this store: out of the cache, not freed.
  void RemoveFromCache(TRLGraphicSurface* Surface);

  int32_t FirstPageNumber() const;
  void SetFirstPageNumber(int32_t V);
  int32_t LastPageNumber() const;
  void SetLastPageNumber(int32_t V);
  TRLMetaOrientation Orientation() const;
  void SetOrientation(TRLMetaOrientation V);
  double PaperWidth() const;
  void SetPaperWidth(double Millimetres);
  double PaperHeight() const;
  void SetPaperHeight(double Millimetres);
  std::string Title() const;
  void SetTitle(const std::string& V);
  double OrientedWidth() const;
  double OrientedHeight() const;
  int32_t OrientedPixelWidth() const;
  int32_t OrientedPixelHeight() const;
  TRLMacroList& Macros() { return FMacros; }
  const TRLMacroList& Macros() const { return FMacros; }
  // The page file's name; for an unnamed one its /proc/self/fd name (valid in
  // this process while the store lives).
  const std::string& TempFileName() const { return FTempFile.Path; }

private:
  void AddToCache(TRLGraphicSurface* Surface);
  void FreeCache();  // frees the cached pages, written or not
  TRLGraphicSurface* LoadPage(int Index);
  void RetrievePage(TRLGraphicSurface* Surface);

  const void* FOwner;
  std::vector<TRLGraphicSurface*> FCache;  // owned, at most 5, first in first out
  std::vector<int64_t> FPageOffsets;
  std::unique_ptr<TRLFileStream> FTempStream;
  TRLTempFile FTempFile;
  TRLMacroList FMacros;
  std::vector<TRLStorageUser*> FReferences;
  std::string FLastError;
  bool FDestroying = false;
  TRLMemoryStream FPageBuffer;  // one page record, serialised before its single write
};

// Temporary page files still in use by this process (named ones are removed at exit and on
// SIGINT, SIGTERM, SIGHUP).
std::vector<std::string> TempFileNames();

}  // namespace folha
