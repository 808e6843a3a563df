// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/RLMetaCanvas.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cmath>

#include "pages/RLCodec.h"
#include "pages/RLMetaVCL.h"
#include "pages/RLTextFace.h"

namespace folha {
namespace {

QRect ToQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top); }

QPolygon ToQPolygon(const std::vector<TPoint>& Points) {
  QPolygon P(static_cast<int>(Points.size()));
  for (size_t I = 0; I < Points.size(); ++I) P.setPoint(static_cast<int>(I), Points[I].X, Points[I].Y);
  return P;
}

Qt::BrushStyle ToQtBrushStyle(int Style) {
  switch (Style) {
    case bsClear: return Qt::NoBrush;
    case bsHorizontal: return Qt::HorPattern;
    case bsVertical: return Qt::VerPattern;
    case bsFDiagonal: return Qt::FDiagPattern;  // "\\\" as GDI's forward diagonal
    case bsBDiagonal: return Qt::BDiagPattern;
    case bsCross: return Qt::CrossPattern;
    case bsDiagCross: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
  }
}

// GDI's cosmetic dash lengths in pixels (a pen of width 0 or 1).
QList<qreal> CosmeticDashes(int Style) {
  switch (Style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

struct TModeEffect {
  QPainter::CompositionMode Composition = QPainter::CompositionMode_SourceOver;
  std::optional<QColor> Color;  // the mode draws in this colour instead
  bool Skip = false;            // the mode leaves the destination as it is
};

// The 16 binary raster modes: P is the pen (or brush) colour, D the destination.
// Black and white are drawn as those colours and "not" as an exclusive or with
// white: Qt's clear/set/not-destination ops also change the alpha channel.
TModeEffect ModeEffect(int Mode) {
  TModeEffect E;
  using CM = QPainter::CompositionMode;
  switch (Mode) {
    case pmBlack: E.Color = QColor(0, 0, 0); break;
    case pmWhite: E.Color = QColor(255, 255, 255); break;
    case pmNop: E.Skip = true; break;
    case pmNot:
      E.Color = QColor(255, 255, 255);
      E.Composition = CM::RasterOp_SourceXorDestination;
      break;
    case pmNotCopy: E.Composition = CM::RasterOp_NotSource; break;
    case pmMergePenNot: E.Composition = CM::RasterOp_SourceOrNotDestination; break;
    case pmMaskPenNot: E.Composition = CM::RasterOp_SourceAndNotDestination; break;
    case pmMergeNotPen: E.Composition = CM::RasterOp_NotSourceOrDestination; break;
    case pmMaskNotPen: E.Composition = CM::RasterOp_NotSourceAndDestination; break;
    case pmMerge: E.Composition = CM::RasterOp_SourceOrDestination; break;
    case pmNotMerge: E.Composition = CM::RasterOp_NotSourceAndNotDestination; break;
    case pmMask: E.Composition = CM::RasterOp_SourceAndDestination; break;
    case pmNotMask: E.Composition = CM::RasterOp_NotSourceOrNotDestination; break;
    case pmXor: E.Composition = CM::RasterOp_SourceXorDestination; break;
    case pmNotXor: E.Composition = CM::RasterOp_NotSourceXorDestination; break;
    default: break;  // copy
  }
  return E;
}

bool SameFont(const TFont& A, const TFont& B) {
  return A.Name == B.Name && A.Size == B.Size && A.Style == B.Style &&
         A.PixelsPerInch == B.PixelsPerInch;
}

// Sets the painter's pen, brush and composition for a shape and restores the
// plain composition when it goes out of scope.
class TShapeState {
public:
  TShapeState(QPainter& P, const TPen& Pen, const TBrush* Brush) : FP(P) {
    const TModeEffect E = ModeEffect(Pen.Mode);
    FSkip = E.Skip;
    if (FSkip) return;
    if (Pen.Style == psClear) {
      P.setPen(Qt::NoPen);
    } else {
      QPen QP(E.Color.value_or(ColorToQColor(Pen.Color)));
      QP.setWidth(std::clamp<int32_t>(Pen.Width, 1, kRLMaxPenWidth));
      QP.setCapStyle(Qt::FlatCap);
      QP.setJoinStyle(Qt::MiterJoin);
      // Wide pens have no styles on the canvas (CanvasLineToEx lays out their
      // dashes); thin ones use the canvas's own dash lengths.
      const QList<qreal> Dashes = Pen.Width <= 1 ? CosmeticDashes(Pen.Style) : QList<qreal>{};
      if (!Dashes.isEmpty()) QP.setDashPattern(Dashes);
      P.setPen(QP);
    }
    if (!Brush || Brush->Style == bsClear) {
      P.setBrush(Qt::NoBrush);
    } else {
      P.setBrush(QBrush(E.Color.value_or(ColorToQColor(Brush->Color)), ToQtBrushStyle(Brush->Style)));
    }
    if (E.Composition != QPainter::CompositionMode_SourceOver) {
      P.setCompositionMode(E.Composition);
      FRestore = true;
    }
  }
  ~TShapeState() {
    if (FRestore) FP.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
  bool Skip() const { return FSkip; }
  bool RasterOp() const { return FRestore; }

private:
  QPainter& FP;
  bool FSkip = false;
  bool FRestore = false;
};

}  // namespace

// ---- TCanvas -----------------------------------------------------------------

TCanvas::TCanvas(QPainter* Painter) : FPainter(Painter) {}

void TCanvas::SetPainter(QPainter* Painter) {
  FPainter = Painter;
  FClip.reset();
  FMetrics.reset();
}

void TCanvas::MoveTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }

void TCanvas::LineTo(int32_t X, int32_t Y) {
  const TPoint From = FPenPos;
  FPenPos = {X, Y};
  if (!FPainter || From == FPenPos) return;
  TShapeState S(*FPainter, FPen, nullptr);
  if (S.Skip()) return;
  // Flat caps end the line at (X, Y) without covering that pixel, as the
  // canvas's lines leave out their last point.
  FPainter->drawLine(QPoint(From.X, From.Y), QPoint(X, Y));
}

void TCanvas::Rectangle(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!FPainter) return;
  TShapeState S(*FPainter, FPen, &FBrush);
  if (S.Skip()) return;
  if (FPen.Style == psClear) {
    FPainter->drawRect(QRect(Left, Top, Right - Left, Bottom - Top));
    return;
  }
  const int W = std::clamp<int32_t>(FPen.Width, 1, kRLMaxPenWidth);
  if (S.RasterOp() && FBrush.Style != bsClear) {
    // Qt strokes over its fill; a mode that reads the destination must touch
    // each pixel once, so the inside is filled apart from the outline.
    const QBrush Fill = FPainter->brush();
    FPainter->fillRect(QRect(Left + (W + 1) / 2, Top + (W + 1) / 2, Right - Left - 1 - W,
                             Bottom - Top - 1 - W), Fill);
    FPainter->setBrush(Qt::NoBrush);
  }
  if (FPen.Style == psInsideFrame && W > 1) {
    // The whole stroke stays inside the rectangle.
    const qreal H = W / 2.0;
    FPainter->drawRect(QRectF(Left + H, Top + H, Right - Left - W, Bottom - Top - W));
  } else {
    FPainter->drawRect(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
  }
}

void TCanvas::FillRect(const TRect& R) {
  // Filling copies the brush whatever the pen mode is.
  if (!FPainter || FBrush.Style == bsClear || R.Width() <= 0 || R.Height() <= 0) return;
  FPainter->fillRect(ToQRect(R), QBrush(ColorToQColor(FBrush.Color), ToQtBrushStyle(FBrush.Style)));
}

void TCanvas::Ellipse(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (!FPainter) return;
  TShapeState S(*FPainter, FPen, &FBrush);
  if (S.Skip()) return;
  FPainter->drawEllipse(QRect(Left, Top, Right - Left - 1, Bottom - Top - 1));
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (!FPainter || Points.empty()) return;
  TShapeState S(*FPainter, FPen, &FBrush);
  if (S.Skip()) return;
  FPainter->drawPolygon(ToQPolygon(Points), Qt::OddEvenFill);
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (!FPainter || Points.size() < 2) return;
  TShapeState S(*FPainter, FPen, nullptr);
  if (S.Skip()) return;
  FPainter->drawPolyline(ToQPolygon(Points));
}

const QFont& TCanvas::QtFont() {
  if (!FQtFontValid || !SameFont(FQtFontOf, FFont)) {
    FQtFont = ToQFont(FFont.Name, FFont.Size, FFont.Style);
    // Size is in points at the font's resolution (a printer's is not 96).
    if (FFont.PixelsPerInch > 0 && FFont.PixelsPerInch != 96)
      FQtFont.setPixelSize(std::max(1, MulDiv(FFont.Size, FFont.PixelsPerInch, 72)));
    FQtFontOf = FFont;
    FQtFontValid = true;
    FMetrics.reset();
  }
  return FQtFont;
}

const QFontMetrics& TCanvas::Metrics() {
  const QFont& F = QtFont();
  if (!FMetrics) {
    if (FPainter && FPainter->device())
      FMetrics.emplace(F, FPainter->device());
    else
      FMetrics.emplace(F);
  }
  return *FMetrics;
}

double TCanvas::TextPixels() const {
  // Held to what a device can show: a damaged page may record any size.
  constexpr double kMost = 1 << 16;
  if (FTextPixels > 0) return std::min(FTextPixels, kMost);
  const int PPI = FFont.PixelsPerInch > 0 ? FFont.PixelsPerInch : 96;
  return std::clamp(FFont.Size * static_cast<double>(PPI) / 72.0, 0.0, kMost);
}

int TCanvas::TextWidth(const std::string& Text) {
  const TRLTextFace& Face = TRLTextFace::Of(FFont.Name, FFont.Style);
  if (!Face.IsValid()) return Metrics().horizontalAdvance(FromAnsi(Text));
  return static_cast<int>(std::min<int64_t>(TRLTextFace::Pixels64(Face.Width64(Text, TextPixels())), INT32_MAX));
}

int64_t TCanvas::TextWidth64(const std::string& Text) {
  const TRLTextFace& Face = TRLTextFace::Of(FFont.Name, FFont.Style);
  if (!Face.IsValid()) return std::llround(QFontMetricsF(QtFont()).horizontalAdvance(FromAnsi(Text)) * 64);
  return Face.Width64(Text, TextPixels());
}

int TCanvas::TextHeight(const std::string& Text) {
  (void)Text;  // one line: the face's cell height
  const TRLTextFace& Face = TRLTextFace::Of(FFont.Name, FFont.Style);
  if (!Face.IsValid()) return Metrics().height();
  return RLRound((Face.Ascent() + Face.Descent()) * TextPixels());
}

double TCanvas::TextBaseline(int32_t Y, const TRect& Box) {
  const TRLTextFace& Face = TRLTextFace::Of(FFont.Name, FFont.Style);
  if (!Face.IsValid()) return Y + Metrics().ascent();
  const TRLTextRows Rows = RLTextRows(Box, FClip ? &*FClip : nullptr);
  const double Px = TextPixels();
  return RLTextBaseline(Y, Rows.Top, Rows.Bottom, Face.Ascent() * Px, Face.Descent() * Px);
}

void TCanvas::DrawTextAt(int32_t X, double Baseline, const std::string& Text) {
  const TRLTextFace& Face = TRLTextFace::Of(FFont.Name, FFont.Style);
  const QColor Color = ColorToQColor(FFont.Color);
  if (!Face.IsValid()) {
    FPainter->setFont(QtFont());
    FPainter->setPen(QPen(Color));
    FPainter->drawText(QPointF(X, Baseline), FromAnsi(Text));
    return;
  }
  // Every glyph where the face's design advances put it, at the fractional
  // size: the same proportions on screen at any zoom, on paper and in the PDF.
  const double Px = TextPixels();
  const bool Underline = (FFont.Style & fsUnderline) != 0, StrikeOut = (FFont.Style & fsStrikeOut) != 0;
  if (FPainter->paintEngine() && FPainter->paintEngine()->type() == QPaintEngine::Raster) {
    // A raster device puts Qt's cached glyphs on whole pixel rows, which costs
    // half a pixel of descender or accent in a box that barely holds the face.
    // The face's own masks, made at quarter pixels across and eighths down,
    // keep the fractional baseline; large sizes fill the outlines directly.
    FPainter->save();
    if (Px <= 48) {
      double Pen = X;
      // Glyphs beyond the device are not drawn (a damaged page may put a text
      // anywhere); whole-pixel positions then stay far within 32 bits.
      const QPaintDevice* Device = FPainter->device();
      const double Right = Device ? Device->width() + 64.0 : double{kRLDeviceLimit};
      const double Bottom = Device ? Device->height() + 64.0 : double{kRLDeviceLimit};
      // A baseline off the device draws nothing, and its eighths below are not
      // taken: far off, they are beyond any int.
      const bool OnDevice = Baseline >= -64 && Baseline <= Bottom;
      if (!OnDevice) Pen = Right + 1;
      const double Y = OnDevice ? Baseline : -64.0;
      // Eighths of a pixel downwards: a glyph whose accent reaches the top of
      // its box exactly never shows a trace above it.
      const double IY = std::floor(Y);
      int PY = static_cast<int>(std::ceil((Y - IY) * 8 - 1e-6));
      const int Y0 = static_cast<int>(IY) + PY / 8;
      PY %= 8;
      for (const char C : Text) {
        if (Pen > Right) break;
        const auto B = static_cast<unsigned char>(C);
        if (B >= 32 && Pen > -64) {
          const double IX = std::floor(Pen);
          int PX = static_cast<int>(std::lround((Pen - IX) * 4));
          const int X0 = static_cast<int>(IX) + PX / 4;
          PX %= 4;
          const TRLGlyphMask& M = Face.Mask(B, Px, PX, PY, Color.rgb());
          if (!M.Image.isNull()) FPainter->drawImage(QPoint(X0 + M.Left, Y0 + M.Top), M.Image);
        }
        Pen += Face.Advance64(B, Px) / 64.0;
      }
    } else {
      const double Em = Face.UnitsPerEm();
      QPainterPath Path;
      double Pen = 0;
      for (const char C : Text) {
        const auto B = static_cast<unsigned char>(C);
        if (B >= 32) Path.addPath(Face.GlyphPath(B).translated(Pen, 0));
        Pen += Face.Advance64(B, Px) / 64.0 * Em / Px;
      }
      FPainter->setRenderHint(QPainter::Antialiasing, true);
      FPainter->translate(X, Baseline);
      FPainter->scale(Px / Em, Px / Em);
      FPainter->setPen(Qt::NoPen);
      FPainter->setBrush(Color);
      FPainter->drawPath(Path);
      FPainter->resetTransform();
    }
    if (Underline || StrikeOut) {
      const QRawFont& Raw = Face.RawFont(Px);
      const double Width = Face.Width(Text) * Px;
      const double Thick = std::max(1.0, Raw.lineThickness());
      if (Underline) FPainter->fillRect(QRectF(X, Baseline + Raw.underlinePosition(), Width, Thick), Color);
      if (StrikeOut) FPainter->fillRect(QRectF(X, Baseline - Raw.xHeight() / 2 - Thick / 2, Width, Thick), Color);
    }
    FPainter->restore();
    return;
  }
  QList<quint32> Glyphs;
  QList<QPointF> Positions;
  Glyphs.reserve(static_cast<qsizetype>(Text.size()));
  Positions.reserve(static_cast<qsizetype>(Text.size()));
  double Pen = 0;
  for (const char C : Text) {
    const auto B = static_cast<unsigned char>(C);
    if (B >= 32) {
      Glyphs.append(Face.Glyph(B));
      Positions.append(QPointF(Pen, 0));
    }
    Pen += Face.Advance64(B, Px) / 64.0;
  }
  QGlyphRun Run;
  Run.setRawFont(Face.RawFont(Px));
  Run.setGlyphIndexes(Glyphs);
  Run.setPositions(Positions);
  Run.setUnderline(Underline);
  Run.setStrikeOut(StrikeOut);
  FPainter->setPen(QPen(Color));
  FPainter->drawGlyphRun(QPointF(X, Baseline), Run);
}

void TCanvas::TextOut(int32_t X, int32_t Y, const std::string& Text, const TRect* Box) {
  if (!FPainter) return;
  if (FBrush.Style != bsClear)
    FPainter->fillRect(QRect(X, Y, TextWidth(Text), TextHeight(Text)), ColorToQColor(FBrush.Color));
  DrawTextAt(X, TextBaseline(Y, Box ? *Box : TRect{X, Y, X, Y + TextHeight(Text)}), Text);
}

void TCanvas::TextRect(const TRect& R, int32_t X, int32_t Y, const std::string& Text) {
  if (!FPainter) return;
  FPainter->save();
  // Cut at the box's sides; above and below only the clip in force cuts.
  const TRLTextRows Rows = RLTextRows(R, FClip ? &*FClip : nullptr);
  const int32_t Top = FClip ? Rows.Top : -kRLDeviceLimit, Bottom = FClip ? Rows.Bottom : kRLDeviceLimit;
  FPainter->setClipRect(ToQRect(TRect{R.Left, Top, R.Right, Bottom}), FClip ? Qt::IntersectClip : Qt::ReplaceClip);
  if (FBrush.Style != bsClear) FPainter->fillRect(ToQRect(R), ColorToQColor(FBrush.Color));
  DrawTextAt(X, TextBaseline(Y, R), Text);
  FPainter->restore();
}

void TCanvas::StretchDraw(const TRect& R, const QImage& Image) {
  if (!FPainter || Image.isNull()) return;
  FPainter->drawImage(ToQRect(R), Image);
}

void TCanvas::SetClipRect(const TRect& R) {
  FClip = R;
  if (FPainter) FPainter->setClipRect(ToQRect(R), Qt::ReplaceClip);
}

void TCanvas::ResetClip() {
  FClip.reset();
  if (FPainter) FPainter->setClipping(false);
}

// ---- conversions -------------------------------------------------------------

TColor FromMetaColor(const TRLMetaColor& C) {
  return static_cast<TColor>(C.Red | (C.Green << 8) | (C.Blue << 16));
}

void FromMetaPen(const TRLMetaPen& MetaPen, TPen& Pen) {
  Pen.Color = FromMetaColor(MetaPen.FColor);
  Pen.Mode = MetaPen.FMode >= 1 && MetaPen.FMode <= 16 ? MetaPen.FMode - 1 : pmCopy;
  Pen.Style = MetaPen.FStyle >= 1 && MetaPen.FStyle <= 7 ? MetaPen.FStyle - 1 : psSolid;
  Pen.Width = MetaPen.FWidth;
}

void FromMetaBrush(const TRLMetaBrush& MetaBrush, TBrush& Brush) {
  Brush.Color = FromMetaColor(MetaBrush.FColor);
  Brush.Style = MetaBrush.FStyle >= 1 && MetaBrush.FStyle <= 8 ? MetaBrush.FStyle - 1 : bsSolid;
}

void FromMetaFont(const TRLMetaFont& MetaFont, const std::string& Name, TFont& Font, double Scale) {
  Font.Charset = MetaFont.FCharset;
  Font.Color = FromMetaColor(MetaFont.FColor);
  Font.Name = Name;
  Font.Pitch = MetaFont.FPitch == MetaFontPitchVariable ? fpVariable
               : MetaFont.FPitch == MetaFontPitchFixed  ? fpFixed
                                                        : fpDefault;
  Font.Style = MetaFont.FStyle & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
  const int P1 = MetaFont.FPixelsPerInch != 0 ? MetaFont.FPixelsPerInch : 96;
  const int P2 = Font.PixelsPerInch != 0 ? Font.PixelsPerInch : 96;
  Font.SetSize(std::clamp(RLRound(MetaFont.FSize * Scale * P1 / P2), -kRLMaxFontSize, kRLMaxFontSize));
}

void ScalePenWidth(TPen& Pen, double Scale) {
  if (Pen.Width >= 2)
    Pen.Width = static_cast<int32_t>(std::clamp(std::trunc(Pen.Width * Scale), 1.0, double{kRLMaxPenWidth}));
}

// ---- canvas operations -------------------------------------------------------

void CanvasSetClipRect(TCanvas& Canvas, const TRect& R) {
  Canvas.ResetClip();
  // An empty rectangle means no clipping at all, not "clip everything away".
  if (R.Width() == 0 || R.Height() == 0) return;
  Canvas.SetClipRect(R);
}

void CanvasResetClipRect(TCanvas& Canvas) { Canvas.ResetClip(); }

namespace {

// What of the canvas can show, in its coordinates: the painter's device seen
// through the painter's transform, within the canvas clip, a pixel wider all
// round. Nothing without a painter on a device.
std::optional<TRect> VisibleArea(TCanvas& Canvas) {
  QPainter* P = Canvas.Painter();
  if (!P || !P->device()) return std::nullopt;
  QRectF D(0, 0, P->device()->width(), P->device()->height());
  bool Invertible = true;
  const QTransform Inverse = P->combinedTransform().inverted(&Invertible);
  if (!Invertible) return std::nullopt;
  D = Inverse.mapRect(D);
  auto Edge = [](double V) { return RLClampDevice(static_cast<int64_t>(std::clamp(V, -1e12, 1e12))); };
  TRect V{Edge(std::floor(D.left())) - 1, Edge(std::floor(D.top())) - 1, Edge(std::ceil(D.right())) + 1,
          Edge(std::ceil(D.bottom())) + 1};
  if (Canvas.HasClip()) {
    const TRect C = Canvas.ClipRect();
    V = {std::max(V.Left, C.Left - 1), std::max(V.Top, C.Top - 1), std::min(V.Right, C.Right + 1),
         std::min(V.Bottom, C.Bottom + 1)};
  }
  return V;
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// One attempt from Pos (1-based) towards the start of S.
bool WidenGapBefore(std::string& S, int& Pos) {
  int P = std::min<int>(Pos, static_cast<int>(S.size()));
  while (P > 0 && IsBlank(S[P - 1])) --P;   // trailing blanks are never widened
  while (P > 0 && !IsBlank(S[P - 1])) --P;  // back to the blank before this word
  if (P == 0) return false;
  int K = P;
  while (K > 0 && IsBlank(S[K - 1])) --K;   // K: last character of the word before
  if (K == 0) return false;
  S.insert(static_cast<size_t>(K), 1, ' ');
  Pos = K;
  return true;
}

}  // namespace

bool InsertJustifySpace(std::string& S, int& Pos) {
  if (WidenGapBefore(S, Pos)) return true;
  // Start over from the last gap.
  Pos = static_cast<int>(S.size());
  if (WidenGapBefore(S, Pos)) return true;
  Pos = static_cast<int>(S.size());
  return false;
}

namespace {

// The justified form of S (see CanvasTextRectEx): the gaps between words widened
// by spaces, placed at X with Avail pixels of room. W0 is the width of S and a
// space after it, as the canvas measures it.
void Justify(TCanvas& Canvas, std::string& S, int32_t& X, int64_t Avail, int W0,
             const std::optional<TRect>& Visible) {
  if (W0 > Avail) return;
  struct TWord { size_t Begin, End; };
  std::vector<TWord> Words;
  for (size_t I = 0; I < S.size();) {
    while (I < S.size() && IsBlank(S[I])) ++I;
    const size_t B = I;
    while (I < S.size() && !IsBlank(S[I])) ++I;
    if (I > B) Words.push_back({B, I});
  }
  if (Words.size() < 2) return;  // no gap between two words
  const int64_t Gaps = static_cast<int64_t>(Words.size()) - 1;

  // Widths in 1/64 pixel, as the canvas adds them up: the width it reports is
  // the sum of the advances, rounded; so one more space makes it
  // (F0 + k x Space + 32) / 64 pixels wide.
  auto Width64 = [&Canvas](const std::string& T) { return Canvas.TextWidth64(T); };
  int64_t F0 = Width64(S + " ");
  if (((F0 + 32) >> 6) != W0) F0 = int64_t{W0} * 64;  // trust the canvas's own measure
  const int64_t Space = Width64(" ");
  auto WidthAt = [&](int64_t K) { return (F0 + K * Space + 32) >> 6; };
  int64_t K = 1;
  if (Space >= 64) {
    // Each space adds a pixel or more: the first count past the room.
    K = std::max<int64_t>(1, (64 * (Avail + 1) - 32 - F0 + Space - 1) / Space);
  } else if (Space > 0) {
    // A space thinner than a pixel: within a few spaces one adds no width.
    while (K < 256 && WidthAt(K) <= Avail && WidthAt(K) != WidthAt(K - 1)) ++K;
  }

  // Spaces per gap: each round gives every gap one, from the last gap back.
  const int64_t Round = K / Gaps, Extra = K % Gaps;
  auto Added = [&](int64_t Gap) { return Round + (Gap > Gaps - Extra ? 1 : 0); };  // Gap 1..Gaps

  constexpr int64_t kMaxSpaces = 1 << 16;
  if (K <= kMaxSpaces) {
    std::string Out;
    Out.reserve(S.size() + static_cast<size_t>(K));
    Out.append(S, 0, Words[0].End);
    for (int64_t G = 1; G <= Gaps; ++G) {
      const TWord& Prev = Words[static_cast<size_t>(G - 1)];
      const TWord& Next = Words[static_cast<size_t>(G)];
      Out.append(static_cast<size_t>(Added(G)), ' ');  // at the start of the gap
      Out.append(S, Prev.End, Next.End - Prev.End);
    }
    Out.append(S, Words.back().End, std::string::npos);
    S = std::move(Out);
    return;
  }
  // So many spaces that the line runs far past what can be seen: only the words
  // that can show are kept, the first of them drawn where it falls.
  if (!Visible) return;  // nothing is drawn without a device
  const int64_t Margin = 64 * (2 * int64_t{Canvas.QtFont().pixelSize()} + 8);
  const int64_t Left = 64 * int64_t{Visible->Left} - Margin, Right = 64 * int64_t{Visible->Right} + Margin;
  int64_t Pos = 64 * int64_t{X} + Width64(S.substr(0, Words[0].Begin));
  std::string Out;
  int64_t OutStart = 0;
  bool Started = false;
  for (size_t I = 0; I < Words.size(); ++I) {
    const TWord& Word = Words[I];
    if (I > 0) {
      const size_t Blanks = Words[I - 1].End;
      const int64_t Spaces = Added(static_cast<int64_t>(I));
      Pos += Spaces * Space + Width64(S.substr(Blanks, Word.Begin - Blanks));
      if (Pos > Right) break;  // this word and the rest start past the visible part
      if (Started) Out.append(static_cast<size_t>(Spaces), ' ').append(S, Blanks, Word.Begin - Blanks);
    }
    if (Pos > Right) break;
    const std::string Text = S.substr(Word.Begin, Word.End - Word.Begin);
    const int64_t End = Pos + Width64(Text);
    if (!Started && End >= Left) {
      Started = true;
      OutStart = Pos;
    }
    if (Started) Out += Text;
    Pos = End;
  }
  if (Started) X = RLClampDevice((OutStart + 32) >> 6);
  S = std::move(Out);
}

}  // namespace

void CanvasTextRectEx(TCanvas& Canvas, const TRect& R, int32_t X, int32_t Y,
                      const std::string& Text, TRLMetaTextAlignment Alignment,
                      TRLMetaTextLayout Layout, TRLMetaTextFlags TextFlags) {
  std::string S = Text;
  const int H2 = Canvas.TextWidth(" ") / 2;
  const int W = Canvas.TextWidth(S + " ");
  const int H = Canvas.TextHeight(S + " ");
  // In 64 bits: a damaged page's box can sit anywhere on the device range.
  int64_t NewX = X, NewY = Y;
  switch (Alignment) {
    case MetaTextAlignmentRight: NewX = int64_t{R.Right} - W + H2; break;
    case MetaTextAlignmentCenter: NewX = (int64_t{R.Left} + R.Right - W) / 2 + H2; break;
    default: NewX = int64_t{X} + H2; break;
  }
  switch (Layout) {
    case MetaTextLayoutBottom: NewY = int64_t{R.Bottom} - H; break;
    case MetaTextLayoutCenter: NewY = (int64_t{R.Top} + R.Bottom - H) / 2; break;
    default: break;
  }
  X = RLClampDevice(NewX);
  Y = RLClampDevice(NewY);
  if (Alignment == MetaTextAlignmentJustify) {
    std::optional<TRect> Visible = VisibleArea(Canvas);
    if (Visible && !(TextFlags & MetaTextFlagAutoSize)) {
      Visible->Left = std::max(Visible->Left, R.Left);
      Visible->Right = std::min(Visible->Right, R.Right);
    }
    Justify(Canvas, S, X, int64_t{R.Right} - X, W, Visible);
  }
  if (TextFlags & MetaTextFlagAutoSize)
    Canvas.TextOut(X, Y, S, &R);
  else
    Canvas.TextRect(R, X, Y, S);
}

void CanvasLineToEx(TCanvas& Canvas, int32_t X, int32_t Y) {
  // Segment lengths, drawn and skipped in turn, in units of 4 x pen width.
  static const std::vector<int> Patterns[] = {
      {}, {3, 1}, {1, 1}, {2, 1, 1, 1}, {3, 1, 1, 1, 1, 1}, {}, {}};
  TPen& Pen = Canvas.Pen();
  const std::vector<int>& Pattern =
      Pen.Style >= psSolid && Pen.Style <= psInsideFrame ? Patterns[Pen.Style] : Patterns[psSolid];
  if (Pattern.empty() || Pen.Width <= 1) {
    Canvas.LineTo(X, Y);
    return;
  }
  const int SavedStyle = Pen.Style;
  const int32_t SavedWidth = Pen.Width;
  const TPoint Start = Canvas.PenPos();
  const double DX = static_cast<double>(X) - Start.X, DY = static_cast<double>(Y) - Start.Y;
  const double Dist = std::sqrt(DX * DX + DY * DY);
  const int64_t Length = RLRound(Dist);
  const double C = Dist > 0 ? DX / Dist : 1.0, S = Dist > 0 ? DY / Dist : 0.0;
  const int64_t Step = 4 * int64_t{Pen.Width};
  int64_t Period = 0;
  for (int L : Pattern) Period += L * Step;
  auto At = [&](int64_t D) {
    return TPoint{RLClampDevice(Start.X + int64_t{RLRound(D * C)}), RLClampDevice(Start.Y + int64_t{RLRound(D * S)})};
  };

  // The stretch of the line that can show (with a pen width's margin): dashes
  // before and after it are skipped whole periods at a time, so the dashes that
  // are drawn are the ones a walk from the start would draw.
  int64_t First = 0, Last = Length;
  if (const std::optional<TRect> V = VisibleArea(Canvas)) {
    double T0 = 0, T1 = Dist;
    const double Pad = static_cast<double>(Pen.Width) + 1;
    auto Clip = [&](double P, double Q) {  // Liang-Barsky: keep the part where P * t <= Q
      if (P == 0) return Q >= 0;
      const double T = Q / P;
      if (P < 0) T0 = std::max(T0, T);
      else T1 = std::min(T1, T);
      return T0 <= T1;
    };
    const bool Shows = Clip(-C, Start.X - (V->Left - Pad)) && Clip(C, (V->Right + Pad) - Start.X) &&
                       Clip(-S, Start.Y - (V->Top - Pad)) && Clip(S, (V->Bottom + Pad) - Start.Y);
    if (Shows) {
      First = static_cast<int64_t>(std::floor(T0));
      Last = std::min<int64_t>(Length, static_cast<int64_t>(std::ceil(T1)) + 1);
    } else {
      First = Last = Length;
    }
  }

  Pen.Style = psSolid;
  if (Canvas.Brush().Style != bsClear && First < Last) {
    // The gaps show the brush colour.
    const TColor SavedColor = Pen.Color;
    Pen.Color = Canvas.Brush().Color;
    Canvas.LineTo(X, Y);
    Pen.Color = SavedColor;
  }
  int64_t D = First / Period * Period;
  const TPoint From = At(D);
  Canvas.MoveTo(From.X, From.Y);
  size_t I = 0;
  bool Drawing = true;
  while (D < Length && D <= Last) {
    D = std::min(D + Pattern[I] * Step, Length);
    const TPoint To = At(D);
    if (Drawing)
      Canvas.LineTo(To.X, To.Y);
    else
      Canvas.MoveTo(To.X, To.Y);
    Drawing = !Drawing;
    I = (I + 1) % Pattern.size();
  }
  // The pen ends where a walk of the whole line ends.
  const TPoint End = At(Length);
  Canvas.MoveTo(End.X, End.Y);
  Pen.Style = SavedStyle;
  Pen.Width = SavedWidth;
}

void CanvasStretchDraw(TCanvas& Canvas, const TRect& R, const std::string& Data,
                       bool IntegralWidth) {
  const TGraphic Graphic = StringToGraphic(Data);
  if (Graphic.Kind == TGraphic::gkNone) return;
  TRect Target = R;
  const int W = Graphic.Width();
  // A picture without width cannot be snapped; it is stretched as recorded.
  if (IntegralWidth && W > 0)
    Target.Right = RLClampDevice(int64_t{Target.Left} + 1 + W * ((int64_t{Target.Right} - Target.Left) / W));
  Canvas.StretchDraw(Target, Graphic.Image);
}

}  // namespace folha
