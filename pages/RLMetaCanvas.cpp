// Placeholder bodies; the canvas is being built in this file.
#include "pages/RLMetaCanvas.h"

namespace folha {

TCanvas::TCanvas(QPainter* Painter) : FPainter(Painter) {}
void TCanvas::SetPainter(QPainter* Painter) { FPainter = Painter; }
void TCanvas::MoveTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
void TCanvas::LineTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
void TCanvas::Rectangle(int32_t, int32_t, int32_t, int32_t) {}
void TCanvas::FillRect(const TRect&) {}
void TCanvas::Ellipse(int32_t, int32_t, int32_t, int32_t) {}
void TCanvas::Polygon(const std::vector<TPoint>&) {}
void TCanvas::Polyline(const std::vector<TPoint>&) {}
void TCanvas::TextOut(int32_t, int32_t, const std::string&) {}
void TCanvas::TextRect(const TRect&, int32_t, int32_t, const std::string&) {}
int TCanvas::TextWidth(const std::string&) { return 0; }
int TCanvas::TextHeight(const std::string&) { return 0; }
void TCanvas::StretchDraw(const TRect&, const QImage&) {}
void TCanvas::SetClipRect(const TRect& R) { FClip = R; }
void TCanvas::ResetClip() { FClip.reset(); }
const QFont& TCanvas::QtFont() { return FQtFont; }
bool TCanvas::PreparePen(bool) { return false; }
void TCanvas::ApplyMode(int, QColor&, bool&) {}

TColor FromMetaColor(const TRLMetaColor& C) { return C.Red | (C.Green << 8) | (C.Blue << 16); }
void FromMetaPen(const TRLMetaPen&, TPen&) {}
void FromMetaBrush(const TRLMetaBrush&, TBrush&) {}
void FromMetaFont(const TRLMetaFont&, TFont&, double) {}
void ScalePenWidth(TPen&, double) {}
void CanvasSetClipRect(TCanvas&, const TRect&) {}
void CanvasResetClipRect(TCanvas&) {}
void CanvasTextRectEx(TCanvas&, const TRect&, int32_t, int32_t, const std::string&,
                      TRLMetaTextAlignment, TRLMetaTextLayout, TRLMetaTextFlags) {}
bool InsertJustifySpace(std::string&, int&) { return false; }
void CanvasLineToEx(TCanvas&, int32_t, int32_t) {}
void CanvasStretchDraw(TCanvas&, const TRect&, const std::string&, bool) {}

}  // namespace folha
