// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLPreviewIcons.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <vector>

namespace folha {
namespace {

// Standard icon names (freedesktop naming first, then names common themes use).
std::vector<const char*> ThemeNames(TRLPreviewIcon Kind) {
  // Names stand in order of preference, since PreviewIcon takes the first one the theme has: for
  // Thumbnails it tries "view-sidebar", then "sidebar-show", then "view-preview". The switch has
  // no default, so a compiler that checks enum switches can report a new icon kind without a case
  // here.
  switch (Kind) {
    case TRLPreviewIcon::First: return {"go-first"};
    case TRLPreviewIcon::Prior: return {"go-previous"};
    case TRLPreviewIcon::Next: return {"go-next"};
    case TRLPreviewIcon::Last: return {"go-last"};
    case TRLPreviewIcon::ZoomIn: return {"zoom-in"};
    case TRLPreviewIcon::ZoomOut: return {"zoom-out"};
    case TRLPreviewIcon::Split: return {"view-split-top-bottom"};
    case TRLPreviewIcon::Thumbnails: return {"view-sidebar", "sidebar-show", "view-preview"};
    case TRLPreviewIcon::PrinterSetup: return {"document-page-setup", "printer"};
    case TRLPreviewIcon::Print: return {"document-print"};
    case TRLPreviewIcon::Save: return {"document-save", "document-save-as"};
    case TRLPreviewIcon::Send: return {"document-send", "mail-send"};
    case TRLPreviewIcon::Edit: return {"edit-select", "input-mouse"};
    case TRLPreviewIcon::Find: return {"edit-find"};
    case TRLPreviewIcon::FindPrevious: return {"go-up"};
    case TRLPreviewIcon::FindNext: return {"go-down"};
    case TRLPreviewIcon::Close: return {"window-close"};
  }
  // Reached only with a value outside the cases above. The empty list makes PreviewIcon's loop run
  // zero times, so it falls through to the drawn icon.
  return {};
}

// Shared by the drawing helpers below, whose coordinates are all in the 24 x 24 box that paint()
// scales to the real size.
const QColor kInk(0x3c, 0x3c, 0x3c);
const QColor kBlue(0x34, 0x65, 0xa4);
const QColor kPaper(0xfc, 0xfc, 0xfc);

// The handle goes first so that the lens, drawn over it, hides its inner end: (15, 15) lies about
// 7.1 from the centre (10, 10), within the lens outline, which covers 5.5 to 7.5. The pen and
// brush stay changed afterwards, so a caller that draws on sets its own.
void Magnifier(QPainter& P) {
  P.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
  P.drawLine(QPointF(15, 15), QPointF(21, 21));
  P.setPen(QPen(kInk, 2));
  P.setBrush(QColor(0xdd, 0xe8, 0xf5));
  P.drawEllipse(QPointF(10, 10), 6.5, 6.5);
}

// Painted from back to front: the body (from y 8.5) covers the foot of the upper sheet (to 9.5),
// and the lower sheet (from 14.5) covers the body's bottom edge (17.5). Another order would put
// the sheets on the wrong side of the body.
void Printer(QPainter& P) {
  P.setPen(QPen(kInk, 1.5));
  P.setBrush(kPaper);
  P.drawRect(QRectF(6.5, 2.5, 11, 7));
  P.setBrush(QColor(0x88, 0x8a, 0x85));
  P.drawRoundedRect(QRectF(2.5, 8.5, 19, 9), 2, 2);
  P.setBrush(kPaper);
  P.drawRect(QRectF(6.5, 14.5, 11, 7));
  P.setPen(QPen(kInk, 1));
  P.drawLine(QPointF(8.5, 17), QPointF(15.5, 17));
  P.drawLine(QPointF(8.5, 19.5), QPointF(13.5, 19.5));
}

// An arrow head pointing right (Dir 1) or left (-1), with its tip at X.
void Arrow(QPainter& P, double X, int Dir) {
  // Dir only mirrors the base about the tip: X 18 with Dir 1 puts the base at 9, X 6 with Dir -1
  // puts it at 15. The head spans y 4 to 20, the same as the bars that First and Last add.
  QPainterPath Path;
  Path.moveTo(X, 12);
  Path.lineTo(X - Dir * 9, 4);
  Path.lineTo(X - Dir * 9, 20);
  Path.closeSubpath();
  P.setPen(QPen(kBlue.darker(130), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(kBlue);
  P.drawPath(Path);
}

void Chevron(QPainter& P, int Dir) {  // Dir -1 up, 1 down
  // Dir moves the middle point against the two ends: with 1 the ends are at y 8 and the middle at
  // 16, so it points down; with -1 they change places.
  P.setPen(QPen(kBlue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  P.setBrush(Qt::NoBrush);
  P.drawPolyline(QPolygonF({QPointF(5, 12 - Dir * 4), QPointF(12, 12 + Dir * 4), QPointF(19, 12 - Dir * 4)}));
}

// Draws Kind in a 24 x 24 box.
void Draw(QPainter& P, TRLPreviewIcon Kind) {
  // Cases leave their pen, brush and even the transform changed on the painter, so the caller has
  // to save and restore it around this call. A kind without a case draws nothing and gives an
  // empty icon.
  switch (Kind) {
    case TRLPreviewIcon::First:
      P.fillRect(QRectF(4, 4, 3, 16), kBlue);
      Arrow(P, 8, -1);
      break;
    case TRLPreviewIcon::Prior: Arrow(P, 6, -1); break;
    case TRLPreviewIcon::Next: Arrow(P, 18, 1); break;
    case TRLPreviewIcon::Last:
      P.fillRect(QRectF(17, 4, 3, 16), kBlue);
      Arrow(P, 16, 1);
      break;
    case TRLPreviewIcon::ZoomIn:
    case TRLPreviewIcon::ZoomOut:
      Magnifier(P);
      // Both strokes cross at the lens centre (10, 10): the horizontal one alone is the minus, and
      // the vertical one turns it into the plus.
      P.setPen(QPen(kInk, 2));
      P.drawLine(QPointF(7, 10), QPointF(13, 10));
      if (Kind == TRLPreviewIcon::ZoomIn) P.drawLine(QPointF(10, 7), QPointF(10, 13));
      break;
    case TRLPreviewIcon::Find: Magnifier(P); break;
    case TRLPreviewIcon::Split:
      P.setPen(QPen(kInk, 1.5));
      P.setBrush(kPaper);
      P.drawRect(QRectF(4.5, 2.5, 15, 8));
      P.drawRect(QRectF(4.5, 13.5, 15, 8));
      P.setPen(QPen(kInk.lighter(200), 1));
      // Two text lines for each pane: 5.5 and 7.5 fall in the upper one (2.5 to 10.5), 16.5 and
      // 18.5 in the lower (13.5 to 21.5).
      for (double Y : {5.5, 7.5, 16.5, 18.5}) P.drawLine(QPointF(7, Y), QPointF(17, Y));
      break;
    case TRLPreviewIcon::Thumbnails:
      P.setPen(QPen(kInk, 1.5));
      P.setBrush(kPaper);
      P.drawRect(QRectF(2.5, 3.5, 19, 17));
      P.drawLine(QPointF(9.5, 3.5), QPointF(9.5, 20.5));
      // Without an outline the squares keep their exact 3 x 3 size and stay clear of the divider
      // at x 9.5.
      P.setPen(Qt::NoPen);
      P.setBrush(kBlue);
      for (double Y : {6.0, 11.0, 16.0}) P.drawRect(QRectF(4.5, Y, 3, 3));
      break;
    case TRLPreviewIcon::PrinterSetup: {
      Printer(P);
      // A cog at the lower right.
      P.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::FlatCap));
      // The origin moves to the cog's centre so that rotate() turns the strokes about it. Four
      // strokes through the centre, 45 degrees apart, make eight teeth; the disc drawn over them
      // reaches 4.25 with its outline, so 1.25 of each 5.5 long tooth stays visible. The transform
      // is not undone here, and the circles that follow rely on it.
      P.translate(18, 18);
      for (int I = 0; I < 4; ++I) {
        P.drawLine(QPointF(-5.5, 0), QPointF(5.5, 0));
        P.rotate(45);
      }
      P.setPen(QPen(kInk, 1.5));
      P.setBrush(QColor(0xe0, 0xe0, 0xe0));
      P.drawEllipse(QPointF(0, 0), 3.5, 3.5);
      P.setBrush(kInk);
      P.drawEllipse(QPointF(0, 0), 1, 1);
      break;
    }
    case TRLPreviewIcon::Print: Printer(P); break;
    case TRLPreviewIcon::Save:
      P.setPen(QPen(kBlue.darker(150), 1.5));
      P.setBrush(kBlue);
      P.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 2, 2);
      P.setPen(Qt::NoPen);
      P.setBrush(kPaper);
      P.drawRect(QRectF(6.5, 4.5, 11, 7));
      P.setBrush(QColor(0xd0, 0xd0, 0xd0));
      P.drawRect(QRectF(8, 14.5, 8, 5.5));
      P.setBrush(kBlue.darker(150));
      P.drawRect(QRectF(13, 15.5, 2, 3.5));
      break;
    case TRLPreviewIcon::Send:
      P.setPen(QPen(kInk, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      P.setBrush(kPaper);
      P.drawRect(QRectF(2.5, 5.5, 19, 13));
      // Runs from one top corner down to (12, 13) and up to the other, making the envelope's flap
      // over the sheet drawn before it.
      P.drawPolyline(QPolygonF({QPointF(2.5, 5.5), QPointF(12, 13), QPointF(21.5, 5.5)}));
      break;
    case TRLPreviewIcon::Edit: {
      QPainterPath Pointer;  // the mouse pointer: selecting objects on the page
      Pointer.moveTo(6, 3);
      Pointer.lineTo(6, 19);
      Pointer.lineTo(10, 15.5);
      Pointer.lineTo(13, 21.5);
      Pointer.lineTo(15.5, 20.3);
      Pointer.lineTo(12.6, 14.5);
      Pointer.lineTo(17.5, 14.5);
      Pointer.closeSubpath();
      P.setPen(QPen(kInk, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      P.setBrush(kPaper);
      P.drawPath(Pointer);
      break;
    }
    case TRLPreviewIcon::FindPrevious: Chevron(P, -1); break;
    case TRLPreviewIcon::FindNext: Chevron(P, 1); break;
    case TRLPreviewIcon::Close:
      P.setPen(QPen(QColor(0xa4, 0x00, 0x00), 3, Qt::SolidLine, Qt::RoundCap));
      P.drawLine(QPointF(6, 6), QPointF(18, 18));
      P.drawLine(QPointF(18, 6), QPointF(6, 18));
      break;
  }
}

// Paints at whatever size is asked for, so the drawing stays sharp at every
// tool bar size and device pixel ratio.
class TDrawnIconEngine : public QIconEngine {
public:
  explicit TDrawnIconEngine(TRLPreviewIcon Kind) : FKind(Kind) {}
  // The kind is the engine's whole state, so a copy needs nothing else; the caller owns the new
  // engine.
  QIconEngine* clone() const override { return new TDrawnIconEngine(FKind); }
  void paint(QPainter* Painter, const QRect& R, QIcon::Mode Mode, QIcon::State) override {
    // The save and restore pair keeps the scale, the opacity and whatever Draw leaves set from
    // reaching the caller's later painting.
    Painter->save();
    Painter->setRenderHint(QPainter::Antialiasing);
    // The drawing stays square and centred in any rectangle: in one of 32 x 24 the side is 24, the
    // left offset 4 and the scale 1. Dividing by 2.0 keeps the half pixel when the difference is
    // odd.
    const int Side = std::min(R.width(), R.height());
    Painter->translate(R.left() + (R.width() - Side) / 2.0, R.top() + (R.height() - Side) / 2.0);
    Painter->scale(Side / 24.0, Side / 24.0);
    if (Mode == QIcon::Disabled) Painter->setOpacity(0.35);
    Draw(*Painter, FKind);
    Painter->restore();
  }
  QPixmap pixmap(const QSize& Size, QIcon::Mode Mode, QIcon::State State) override {
    QImage Image(Size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before the icon, which leaves
    // much of the box unpainted, is drawn on it.
    Image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is converted to a pixmap.
      QPainter P(&Image);
      paint(&P, Image.rect(), Mode, State);
    }
    return QPixmap::fromImage(Image);
  }
  // Names the type of engine, not the picture, so it is the same for every kind.
  QString key() const override { return QStringLiteral("folha-drawn"); }

private:
  TRLPreviewIcon FKind;
};

}  // namespace

QIcon PreviewIcon(TRLPreviewIcon Kind, bool UseTheme) {
  // The theme is asked first because fromTheme gives a null icon for a name it lacks, which would
  // leave a button blank. With UseTheme false the theme is not consulted at all.
  if (UseTheme)
    for (const char* Name : ThemeNames(Kind))
      if (QIcon::hasThemeIcon(QLatin1String(Name))) return QIcon::fromTheme(QLatin1String(Name));
  // The QIcon takes ownership of the engine and deletes it.
  return QIcon(new TDrawnIconEngine(Kind));
}

}  // namespace folha
