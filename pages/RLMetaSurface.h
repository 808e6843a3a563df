// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page surface: a page's objects, in drawing order, with its fonts and
// macros; the recording calls the report engine draws with; copying and moving
// objects between surfaces. Painting is in RLMetaPaint.cpp, the record's byte
// layout in RLPageCoding.cpp.
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "pages/RLMetaObjects.h"
#include "pages/RLMetaPicture.h"
#include "pages/RLStream.h"
#include "pages/RLTypes.h"

namespace folha {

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
  TRLGraphicObject* Objects(int Index) const { return FObjects[static_cast<size_t>(Index)].get(); }

  // Takes Object as the page's last and returns it.
  TRLGraphicObject& Add(std::unique_ptr<TRLGraphicObject> Object) {
    Object->FSurface = this;
    FObjects.push_back(std::move(Object));
    return *FObjects.back();
  }
  template <class T>
    requires(std::is_base_of_v<TRLGraphicObject, T> && !std::is_same_v<T, TRLGraphicObject>)
  T& Add(std::unique_ptr<T> Object) {
    T& O = *Object;
    Add(std::unique_ptr<TRLGraphicObject>(std::move(Object)));
    return O;
  }

  void SetPen(const TPen& Pen) { FPen = Pen; }
  void SetBrush(const TBrush& Brush) { FBrush = Brush; }
  void SetFont(const TFont& Font) { FFont = Font; }
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }

  // Measured with the current font at 96 pixels per inch (QFontMetrics).
  int TextWidth(const std::string& Text) const;
  int TextHeight(const std::string& Text) const;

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
  // FFonts[Index]; throws ERLError when Index is outside the table (damaged data).
  std::string FontName(int32_t Index) const;

  TRLGraphicStorage* FStorage = nullptr;  // the store caching this page, if any
  int32_t FPageIndex = -1;
  std::vector<std::unique_ptr<TRLGraphicObject>> FObjects;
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
  // Adds a copy of Object (of this or another page), its font entered in this page's table.
  TRLGraphicObject& AddCopy(const TRLGraphicObject& Object);
};

}  // namespace folha
