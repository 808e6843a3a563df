// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GDI-style canvas over a QPainter: a current pen, brush and font, a pen
// position and a clip rectangle, with GDI's meaning of coordinates (right and
// bottom edges exclusive), pen modes, brush styles and text (top-left origin,
// opaque background when the brush is not clear). All coordinates are device
// pixels of the painter's device. Painting of recorded pages (RLMetaPaint.cpp),
// the printer path and the preview draw through it.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "pages/RLMetaSurface.h"
#include "pages/RLTypes.h"

class QPainter;

namespace folha {

class TCanvas {
public:
  // Painter may be set later; REQUIRES: an active painter when drawing.
  explicit TCanvas(QPainter* Painter = nullptr);
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QPainter* Painter() const { return FPainter; }
  void SetPainter(QPainter* Painter);

  // Current attributes, read by every primitive when it draws. Font.Size is in
  // points at Font.PixelsPerInch: set PixelsPerInch to the device's resolution
  // (96 for screen images, the printer's for a printer) so text has its size.
  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  TPoint PenPos() const { return FPenPos; }

  void MoveTo(int32_t X, int32_t Y);
  // From the pen position to (X, Y), the end point excluded; moves the pen there.
  void LineTo(int32_t X, int32_t Y);
  // Outline with the pen, inside with the brush; covers Left..Right-1, Top..Bottom-1.
  void Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  // The brush only, no outline.
  void FillRect(const TRect& R);
  void Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Polygon(const std::vector<TPoint>& Points);
  void Polyline(const std::vector<TPoint>& Points);
  // Text is set at TextPixels() device pixels, a fractional size, in the face
  // the font resolves to (pages/RLTextFace.h), with its design advances: the
  // same widths at every scale. SetTextPixels(0) returns to the font's own
  // size, Font().Size points at Font().PixelsPerInch.
  void SetTextPixels(double Pixels) { FTextPixels = Pixels; }
  double TextPixels() const;
  // Text with its cell's top-left at (X, Y), not clipped beyond the canvas clip;
  // the cell is filled with the brush colour unless the brush is clear. With a
  // Box, the baseline is placed in it by the shared rule (RLTextBaseline).
  void TextOut(int32_t X, int32_t Y, const std::string& Text, const TRect* Box = nullptr);
  // Text at (X, Y) clipped to R, its baseline placed in R by the shared rule;
  // the whole of R is filled with the brush colour unless the brush is clear.
  void TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text);
  // Rounded to whole device pixels: TextWidth64 rounded (halves up).
  int TextWidth(const std::string& Text);
  // The sum of the glyphs' advances in 1/64 device pixel.
  int64_t TextWidth64(const std::string& Text);
  // The face's ascent (accents included) and descent.
  int TextHeight(const std::string& Text);
  // Device Y of the baseline of a text whose cell's top is at Y in Box, as
  // much of it as the clip in force shows: the shared rule (RLTextBaseline).
  double TextBaseline(int32_t Y, const TRect& Box);
  void StretchDraw(const TRect& R, const QImage& Image);

  // Clipping: none, or exactly one rectangle.
  void SetClipRect(const TRect& R);
  void ResetClip();
  bool HasClip() const { return FClip.has_value(); }
  TRect ClipRect() const { return FClip.value_or(TRect{}); }

  // The Qt font of the current font (cached between calls); text is drawn
  // through its face (TextPixels), this only stands in where no face resolves.
  const QFont& QtFont();

private:
  // Metrics of the current font on the painter's device.
  const QFontMetrics& Metrics();
  void DrawTextAt(int32_t X, double Baseline, const std::string& Text);

  QPainter* FPainter;
  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TPoint FPenPos;
  std::optional<TRect> FClip;
  // Realised font and the attributes it was made from.
  QFont FQtFont;
  TFont FQtFontOf;
  bool FQtFontValid = false;
  std::optional<QFontMetrics> FMetrics;
  double FTextPixels = 0;
};

// ---- page units to device pixels ---------------------------------------------

// Device coordinates are held within +-kRLDeviceLimit: far beyond any device, and
// small enough that a width, a pen width or a half of one added to two of them
// stays within 32 bits. Recorded pages come from files and can carry any number.
inline constexpr int32_t kRLDeviceLimit = 1 << 29;
inline int32_t RLClampDevice(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, -kRLDeviceLimit, kRLDeviceLimit));
}

// Every edge is mapped by itself (never a width scaled as a difference), so
// objects that share an edge on the page share it on the device.
struct TRLPageMapping {
  // Target's size over a page of PageWidth x PageHeight units (factor 1 for a
  // side of 0), with Target's top-left as the origin.
  static TRLPageMapping Into(const TRect& Target, int32_t PageWidth, int32_t PageHeight) {
    return {PageWidth != 0 ? (static_cast<double>(Target.Right) - Target.Left) / PageWidth : 1.0,
            PageHeight != 0 ? (static_cast<double>(Target.Bottom) - Target.Top) / PageHeight : 1.0,
            Target.Left, Target.Top};
  }

  double XScale, YScale;
  int XOffset, YOffset;
  int32_t X(int32_t V) const { return RLClampDevice(int64_t{XOffset} + RLRound(V * XScale)); }
  int32_t Y(int32_t V) const { return RLClampDevice(int64_t{YOffset} + RLRound(V * YScale)); }
  TPoint Point(const TPoint& P) const { return {X(P.X), Y(P.Y)}; }
  TRect Rect(const TRect& R) const { return {X(R.Left), Y(R.Top), X(R.Right), Y(R.Bottom)}; }
  // At least one device pixel wide and high.
  TRect SolidRect(const TRect& R) const {
    TRect M = Rect(R);
    M.Right = std::max(M.Right, M.Left + 1);
    M.Bottom = std::max(M.Bottom, M.Top + 1);
    return M;
  }
  std::vector<TPoint> Points(const TRLMetaPointArray& Points) const {
    std::vector<TPoint> Out;
    Out.reserve(Points.size());
    for (const TPoint& P : Points) Out.push_back(Point(P));
    return Out;
  }
};

// ---- conversions from recorded values ----------------------------------------

TColor FromMetaColor(const TRLMetaColor& Color);
// Colour, mode, style and width (unscaled).
void FromMetaPen(const TRLMetaPen& MetaPen, TPen& Pen);
void FromMetaBrush(const TRLMetaBrush& MetaBrush, TBrush& Brush);
// Size = Round(recorded size * Scale * P1 / P2): P1 the recorded pixels per inch,
// P2 the canvas font's (96 when either is 0), held within +-kRLMaxFontSize. The
// recorded height is not used. Name: the font's name (TRLTextObject::FontName).
void FromMetaFont(const TRLMetaFont& MetaFont, const std::string& Name, TFont& Font, double Scale);
// Points beyond any device's height: larger recorded sizes paint at this size.
inline constexpr int32_t kRLMaxFontSize = 12000;
// Widths of 2 or more become max(1, Trunc(Width * Scale)), at most
// kRLMaxPenWidth; 0 and 1 stay.
void ScalePenWidth(TPen& Pen, double Scale);
// The widest pen Qt draws (it ignores wider ones): wider than any page on any device.
inline constexpr int32_t kRLMaxPenWidth = (1 << 15) - 1;

// ---- canvas operations with the pack's own drawing rules ---------------------

// An empty rectangle (zero width or height) removes clipping; any other limits
// drawing to exactly R.
void CanvasSetClipRect(TCanvas& Canvas, const TRect& R);
void CanvasResetClipRect(TCanvas& Canvas);
// One line of text placed by the recorded alignment and layout (half a space of
// margin, justification by widened gaps); clipped to R unless auto-sized.
// Justification widens the gaps one space at a time from the last gap to the
// first, round after round, until the line with a space after it is wider than
// the room, or a space adds no width; the count of spaces comes from one
// measuring of the line, and of a line too long to show only the words that can
// be seen are drawn.
void CanvasTextRectEx(TCanvas& Canvas, const TRect& R, int32_t X, int32_t Y,
                      const std::string& Text, TRLMetaTextAlignment Alignment,
                      TRLMetaTextLayout Layout, TRLMetaTextFlags TextFlags);
// Widens one gap of S (Pos is 1-based and persists between calls of one
// justification); false when S has no gap to widen.
bool InsertJustifySpace(std::string& S, int& Pos);
// A line from the pen position to (X, Y); styled pens wider than 1 get dashes
// of 4 x width units, with the gaps in the brush colour unless it is clear. Only
// the dashes that can show on the canvas are drawn.
void CanvasLineToEx(TCanvas& Canvas, int32_t X, int32_t Y);
// Decodes an encoded picture and stretches it into R (nothing for no picture);
// IntegralWidth makes R one pixel wider than a whole multiple of the picture's
// width. Throws ERLError when Data is not a valid picture.
void CanvasStretchDraw(TCanvas& Canvas, const TRect& R, const std::string& Data,
                       bool IntegralWidth);

// ---- painting recorded objects (pages/RLMetaPaint.cpp) ------------------------

// One object of each drawing kind, mapped by M. Clip marks are painted by their
// page (TRLGraphicSurface::PaintTo), which keeps the clip stack.
void PaintObject(TCanvas& Canvas, const TRLPixelObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLLineObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLRectangleObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLTextObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLFillRectObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLEllipseObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLPolygonObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLPolylineObject& O, const TRLPageMapping& M);
void PaintObject(TCanvas& Canvas, const TRLImageObject& O, const TRLPageMapping& M);

}  // namespace folha
