// Painting recorded pages onto a canvas: the drawing of each object class,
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

void TRLPixelObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  Canvas.Brush().Style = bsSolid;
  Canvas.Brush().Color = FromMetaColor(FColor);
  Canvas.FillRect(M.SolidRect(FBoundsRect));
}

void TRLLineObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  SetPen(Canvas, *FPen, XScale);
  FromMetaBrush(*FBrush, Canvas.Brush());
  const TPoint From = M.Point(FFromPoint), To = M.Point(FToPoint);
  Canvas.MoveTo(From.X, From.Y);
  CanvasLineToEx(Canvas, To.X, To.Y);
}

void TRLRectangleObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  SetPen(Canvas, *FPen, XScale);
  FromMetaBrush(*FBrush, Canvas.Brush());
  Canvas.Rectangle(M.SolidRect(FBoundsRect));
}

void TRLTextObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  FromMetaBrush(*FBrush, Canvas.Brush());
  FromMetaFont(*FFont, Canvas.Font(), YScale);
  // The exact size, not the whole points FromMetaFont rounds to: text keeps
  // the page's proportions at every zoom.
  Canvas.SetTextPixels(RLTextPixels(*FFont) * YScale);
  const TPoint Origin = M.Point(FOrigin);
  CanvasTextRectEx(Canvas, M.Rect(FBoundsRect), Origin.X, Origin.Y, GetDisplayText(), FAlignment,
                   FLayout, FTextFlags);
}

void TRLFillRectObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  FromMetaBrush(*FBrush, Canvas.Brush());
  Canvas.FillRect(M.Rect(FBoundsRect));
}

void TRLEllipseObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  SetPen(Canvas, *FPen, XScale);
  FromMetaBrush(*FBrush, Canvas.Brush());
  Canvas.Ellipse(M.Rect(FBoundsRect));
}

void TRLPolygonObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  SetPen(Canvas, *FPen, XScale);
  FromMetaBrush(*FBrush, Canvas.Brush());
  Canvas.Polygon(M.Points(FPoints));
}

void TRLPolylineObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  SetPen(Canvas, *FPen, XScale);
  Canvas.Brush().Style = bsClear;
  Canvas.Polyline(M.Points(FPoints));
}

void TRLImageObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  CanvasStretchDraw(Canvas, M.Rect(FBoundsRect), FData, FIntegralWidth);
}

void TRLSetClipRectObject::PaintTo(TCanvas& Canvas, double XScale, double YScale, int XOffset, int YOffset) {
  const TRLPageMapping M{XScale, YScale, XOffset, YOffset};
  // A recorded clip replaces the current one; it is not intersected with it.
  FSurface->PushClipRect(FSurface->FClipRect);
  FSurface->FClipRect = M.Rect(FBoundsRect);
  CanvasSetClipRect(Canvas, FSurface->FClipRect);
}

void TRLResetClipRectObject::PaintTo(TCanvas& Canvas, double, double, int, int) {
  // Recorded pages pair their clip marks; an unmatched reset keeps the current
  // clipping rather than ending the page's painting.
  if (!FSurface->FClipStack.empty()) FSurface->PopClipRect(FSurface->FClipRect);
  CanvasSetClipRect(Canvas, FSurface->FClipRect);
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
  try {
    for (TRLGraphicObject* Object : FObjects) Object->PaintTo(Canvas, M.XScale, M.YScale, M.XOffset, M.YOffset);
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

}  // namespace folha
