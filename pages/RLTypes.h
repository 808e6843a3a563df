// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Geometry and the canvas-side attribute records (the GDI-style pen, brush and
// font that recording reads and painting sets). Page unit: 1/96 inch.
#include <cstdint>
#include <string>

namespace folha {

struct TPoint {
  int32_t X = 0, Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }

// Page units per millimetre: 96 / 25.4 to the double's precision (96.0 / 25.4
// computed is one unit in the last place more, which would move rounded sizes).
constexpr double kPixelsPerMillimetre = 3.7795275590551181103;
constexpr double kMillimetresPerInch = 25.4;
// A4 portrait, the paper a store or a report that tells none has: in millimetres
// and in page units (the millimetres rounded).
constexpr double kA4WidthMM = 210, kA4HeightMM = 297;
constexpr int32_t kA4Width = 794, kA4Height = 1123;
static_assert(kA4Width == int32_t(kA4WidthMM * kPixelsPerMillimetre + 0.5) &&
              kA4Height == int32_t(kA4HeightMM * kPixelsPerMillimetre + 0.5));
// Non-empty intersection of A and B (touching edges do not intersect).
bool IntersectRect(TRect& Out, const TRect& A, const TRect& B);

// Round: nearest, halves to even (the rounding every part of the pack uses).
int32_t RLRound(double X);
// MulDiv as the platform has it: A * B / C rounded half away from zero.
int32_t MulDiv(int32_t A, int32_t B, int32_t C);

// Canvas colour: 0x00BBGGRR, or a system colour (clSystemColor | index).
using TColor = int32_t;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clBlack = 0x000000, clWhite = 0xFFFFFF, clSilver = 0xC0C0C0, clGray = 0x808080,
                 clRed = 0x0000FF, clGreen = 0x008000, clBlue = 0xFF0000, clNone = 0x1FFFFFFF;
constexpr TColor clScrollBar = clSystemColor | 0, clBackground = clSystemColor | 1,
                 clActiveCaption = clSystemColor | 2, clWindow = clSystemColor | 5,
                 clWindowFrame = clSystemColor | 6, clWindowText = clSystemColor | 8,
                 clHighlight = clSystemColor | 13, clHighlightText = clSystemColor | 14,
                 clBtnFace = clSystemColor | 15, clBtnShadow = clSystemColor | 16,
                 clGrayText = clSystemColor | 17, clBtnText = clSystemColor | 18,
                 clBtnHighlight = clSystemColor | 20, clInfoText = clSystemColor | 23,
                 clInfoBk = clSystemColor | 24;

// Canvas enumerations start at 0; the recorded ones (RLMetaObjects.h) at 1.
enum TPenMode : int { pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot,
                      pmMaskPenNot, pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask,
                      pmNotMask, pmXor, pmNotXor };
enum TPenStyle : int { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
enum TBrushStyle : int { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal,
                         bsCross, bsDiagCross };
enum TFontPitch : int { fpDefault, fpVariable, fpFixed };
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TPen {
  TColor Color = clBlack;
  int Mode = pmCopy;
  int Style = psSolid;
  int32_t Width = 1;
};

struct TBrush {
  TColor Color = clWhite;
  int Style = bsSolid;
};

// Size (points) and Height (pixels at PixelsPerInch, negative = character height)
// are two views of one value: set them through SetSize/SetHeight.
struct TFont {
  std::string Name = "MS Sans Serif";  // Windows-1252
  int32_t Size = 8;
  int32_t Height = -11;
  TColor Color = clWindowText;
  uint8_t Charset = 1;  // DEFAULT_CHARSET
  int Pitch = fpDefault;
  uint8_t Style = 0;  // TFontStyle bits
  int32_t PixelsPerInch = 96;

  void SetSize(int32_t Points) { Size = Points; Height = -MulDiv(Points, PixelsPerInch, 72); }
  void SetHeight(int32_t Pixels) {
    Height = Pixels;
    Size = -MulDiv(Pixels, 72, PixelsPerInch);
  }
};

}  // namespace folha
