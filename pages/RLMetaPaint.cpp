// SPDX-License-Identifier: GPL-3.0-or-later
// Painting recorded pages onto a canvas: the drawing of each object kind,
// mapped into the target rectangle by TRLPageMapping (pages/RLMetaCanvas.h).
#include "pages/RLMetaCanvas.h"
#include "pages/RLMetaSurface.h"
#include "pages/RLTextFace.h"

namespace folha {
namespace {

void SetPen(TCanvas& Canvas, const TRLMetaPen& Pen, double XScale) {
  FromMetaPen(Pen, Canvas.Pen());
  ScalePenWidth(Canvas.Pen(), XScale);
}

}  // namespace

void PaintObject(TCanvas& Canvas, const TRLPixelObject& O, const TRLPageMapping& M) {
  Canvas.Brush().Style = bsSolid;
  Canvas.Brush().Color = FromMetaColor(O.FColor);
  Canvas.FillRect(M.SolidRect(O.FBoundsRect));
}

void PaintObject(TCanvas& Canvas, const TRLLineObject& O, const TRLPageMapping& M) {
  SetPen(Canvas, O.FPen, M.XScale);
  FromMetaBrush(O.FBrush, Canvas.Brush());
  const TPoint From = M.Point(O.FFromPoint), To = M.Point(O.FToPoint);
  Canvas.MoveTo(From.X, From.Y);
  CanvasLineToEx(Canvas, To.X, To.Y);
}

void PaintObject(TCanvas& Canvas, const TRLRectangleObject& O, const TRLPageMapping& M) {
  SetPen(Canvas, O.FPen, M.XScale);
  FromMetaBrush(O.FBrush, Canvas.Brush());
  Canvas.Rectangle(M.SolidRect(O.FBoundsRect));
}

void PaintObject(TCanvas& Canvas, const TRLTextObject& O, const TRLPageMapping& M) {
  FromMetaBrush(O.FBrush, Canvas.Brush());
  FromMetaFont(O.FFont, O.FontName(), Canvas.Font(), M.YScale);
  // The exact size, not the whole points FromMetaFont rounds to: text keeps
  // the page's proportions at every zoom.
  Canvas.SetTextPixels(RLTextPixels(O.FFont) * M.YScale);
  const TPoint Origin = M.Point(O.FOrigin);
  CanvasTextRectEx(Canvas, M.Rect(O.FBoundsRect), Origin.X, Origin.Y, O.GetDisplayText(), O.FAlignment,
                   O.FLayout, O.FTextFlags);
}

void PaintObject(TCanvas& Canvas, const TRLFillRectObject& O, const TRLPageMapping& M) {
  FromMetaBrush(O.FBrush, Canvas.Brush());
  Canvas.FillRect(M.Rect(O.FBoundsRect));
}

void PaintObject(TCanvas& Canvas, const TRLEllipseObject& O, const TRLPageMapping& M) {
  SetPen(Canvas, O.FPen, M.XScale);
  FromMetaBrush(O.FBrush, Canvas.Brush());
  Canvas.Ellipse(M.Rect(O.FBoundsRect));
}

void PaintObject(TCanvas& Canvas, const TRLPolygonObject& O, const TRLPageMapping& M) {
  SetPen(Canvas, O.FPen, M.XScale);
  FromMetaBrush(O.FBrush, Canvas.Brush());
  Canvas.Polygon(M.Points(O.FPoints));
}

void PaintObject(TCanvas& Canvas, const TRLPolylineObject& O, const TRLPageMapping& M) {
  SetPen(Canvas, O.FPen, M.XScale);
  Canvas.Brush().Style = bsClear;
  Canvas.Polyline(M.Points(O.FPoints));
}

void PaintObject(TCanvas& Canvas, const TRLImageObject& O, const TRLPageMapping& M) {
  CanvasStretchDraw(Canvas, M.Rect(O.FBoundsRect), O.FData, O.FIntegralWidth);
}

void TRLGraphicSurface::PaintTo(TCanvas& Canvas, const TRect& R) {
  const TRLPageMapping M = TRLPageMapping::Into(R, FWidth, FHeight);
  FClipStack.clear();
  FClipRect = R;
  CanvasSetClipRect(Canvas, FClipRect);
  auto Finish = [&] {
    CanvasResetClipRect(Canvas);
    while (!FClipStack.empty()) PopClipRect(FClipRect);
  };
  const TRLOverload Paint{
      [&](const TRLSetClipRectObject& O) {
        // A recorded clip replaces the current one; it is not intersected with it.
        PushClipRect(FClipRect);
        FClipRect = M.Rect(O.FBoundsRect);
        CanvasSetClipRect(Canvas, FClipRect);
      },
      [&](const TRLResetClipRectObject&) {
        // Recorded pages pair their clip marks; an unmatched reset keeps the
        // current clipping rather than ending the page's painting.
        if (!FClipStack.empty()) PopClipRect(FClipRect);
        CanvasSetClipRect(Canvas, FClipRect);
      },
      [&](const auto& Drawing) { PaintObject(Canvas, Drawing, M); },
  };
  try {
    for (const auto& Object : FObjects) VisitObject(static_cast<const TRLGraphicObject&>(*Object), Paint);
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

}  // namespace folha
