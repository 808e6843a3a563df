// Placeholder bodies; painting of recorded pages is built in this file.
#include "pages/RLMetaFile.h"

namespace folha {

void TRLPixelObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLLineObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLRectangleObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLTextObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLFillRectObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLEllipseObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLPolygonObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLPolylineObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLImageObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLSetClipRectObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLResetClipRectObject::PaintTo(TCanvas&, double, double, int, int) {}
void TRLGraphicSurface::PaintTo(TCanvas&, const TRect&) {}

}  // namespace folha
