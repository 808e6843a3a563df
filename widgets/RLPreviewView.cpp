// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLPreviewView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <memory>
#include <limits>

#include "pages/RLCodec.h"
#include "pages/RLMetaCanvas.h"
#include "pages/RLPageStore.h"
#include "widgets/RLPreviewTexts.h"

namespace folha {
namespace {

// Images beyond this many device pixels (a page above about 250 % on a 1x
// screen) are not cached: they are painted straight into the exposed part of
// the widget instead.
constexpr qint64 kMaxCachedPixels = 6'000'000;

// Widening happens in 64 bits, so a right edge at the integer limit cannot overflow. A vertical
// line with Left and Right both 50 gets Right 51 and is hit at X 50 only; wider bounds keep their
// own edges, which are exclusive.
bool Contains(const TRect& R, TPoint P) {
  // Lines and one-pixel objects have empty bounds; still let them be hit.
  const int64_t Right = std::max<int64_t>(R.Right, int64_t{R.Left} + 1),
                Bottom = std::max<int64_t>(R.Bottom, int64_t{R.Top} + 1);
  return P.X >= R.Left && P.X < Right && P.Y >= R.Top && P.Y < Bottom;
}

}  // namespace

// Right and bottom are built from left plus width because QRect::right() is one pixel short of the
// far edge, while the page mapping takes exclusive edges.
void PaintPage(QPainter& Painter, TRLGraphicSurface& Page, const QRect& Target) {
  TCanvas Canvas(&Painter);
  Page.PaintTo(Canvas, Rect(Target.left(), Target.top(), Target.left() + Target.width(),
                            Target.top() + Target.height()));
}

// Size 400 x 600 at Ratio 1.5 gives an image of 600 x 900 device pixels that still draws at 400 x
// 600. At least one pixel each way is kept, so the image is never null for a page scaled down to
// nothing.
QImage RenderPageImage(TRLGraphicSurface& Page, QSize Size, qreal Ratio, QPainter::RenderHints Hints) {
  // Painted in device pixels, so every text, line and edge falls on the
  // screen's own pixel grid; the ratio set afterwards only tells Qt its size.
  const QSize Device(std::max(1, qRound(Size.width() * Ratio)), std::max(1, qRound(Size.height() * Ratio)));
  QImage Image(Device, QImage::Format_RGB32);
  Image.fill(Qt::white);
  {
    // The inner block ends the painter before the ratio is changed and the image is returned.
    QPainter P(&Image);
    P.setRenderHints(Hints);
    PaintPage(P, Page, QRect(QPoint(0, 0), Device));
  }
  Image.setDevicePixelRatio(Ratio);
  return Image;
}

TRLPreviewView::TRLPreviewView(TRLGraphicStorage* Storage, QWidget* Parent)
    : QWidget(Parent), FStorage(Storage) {
  // A cached pixel takes four bytes, so an image at the kMaxCachedPixels limit costs about 23,400
  // KiB and four of that size fit before the least recently used one is dropped.
  FCache.setMaxCost(96 * 1024);  // KiB
  // Qt no longer clears the background, so paintEvent has to fill the whole exposed area itself,
  // which its first grey fill does.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  UpdateSize();
}

// Selection, highlight and matches name pages by index, so they would point into the wrong store
// if they were kept. The view only borrows the store; null is allowed and leaves just the grey
// background.
void TRLPreviewView::SetStorage(TRLGraphicStorage* Storage) {
  FStorage = Storage;
  ClearSelection();
  ClearHighlight();
  FMatches.clear();
  InvalidateCache();
}

// Both sides are replaced when either is unusable, so a half-set size cannot give a distorted
// page.
QSize TRLPreviewView::PageSize() const {
  int W = FStorage ? FStorage->OrientedPixelWidth() : 0;
  int H = FStorage ? FStorage->OrientedPixelHeight() : 0;
  if (W <= 0 || H <= 0) W = kA4Width, H = kA4Height;
  return {W, H};
}

int TRLPreviewView::SlotCount() const { return FColumns * FRows; }

void TRLPreviewView::SetPage(int Index) {
  if (Index == FPage) return;
  FPage = Index;
  update();
}

// A scale of zero or less is ignored, which keeps the page rectangles from collapsing. Images of
// the former scale stay in the cache under their own keys and serve again when the user zooms
// back.
void TRLPreviewView::SetScale(double Scale) {
  if (Scale <= 0 || Scale == FScale) return;
  FScale = Scale;
  UpdateSize();
  update();
}

void TRLPreviewView::SetGrid(int Columns, int Rows) {
  FColumns = std::max(1, Columns);
  FRows = std::max(1, Rows);
  UpdateSize();
  update();
}

// One margin leads and one follows each page: two columns of 400 pixels make 10 + 2 * 410 = 830.
// The rounding must stay the same as in PageRect, or the last page would not end one margin before
// the widget's edge.
void TRLPreviewView::UpdateSize() {
  const QSize P = PageSize();
  const int W = RLRound(P.width() * FScale), H = RLRound(P.height() * FScale);
  setFixedSize(Margin + FColumns * (W + Margin), Margin + FRows * (H + Margin));
}

// Slots run row by row. In a grid of two columns with pages of 400 x 600, slot 3 is column 1, row
// 1 and starts at (420, 620).
QRect TRLPreviewView::PageRect(int Slot) const {
  const QSize P = PageSize();
  const int W = RLRound(P.width() * FScale), H = RLRound(P.height() * FScale);
  const int Col = Slot % FColumns, Row = Slot / FColumns;
  return {Margin + Col * (W + Margin), Margin + Row * (H + Margin), W, H};
}

// Callers test the result with isNull() to skip pages that are not shown.
QRect TRLPreviewView::MapRect(int Index, const TRect& R) const {
  const int Slot = Index - FPage;
  if (Slot < 0 || Slot >= SlotCount()) return {};
  const QRect P = PageRect(Slot);
  const QSize S = PageSize();
  // The painter's own mapping: an object of a saved report can lie anywhere.
  const TRect D = TRLPageMapping::Into(Rect(P.left(), P.top(), P.left() + P.width(), P.top() + P.height()),
                                       S.width(), S.height())
                      .Rect(R);
  // TRect ends are exclusive and QRect corners inclusive, hence the minus one; the max keeps an
  // object without width or height at one pixel, so that it still gets an outline.
  return QRect(QPoint(D.Left, D.Top), QPoint(std::max(D.Left, D.Right - 1), std::max(D.Top, D.Bottom - 1)));
}

void TRLPreviewView::SetEditMode(bool On) {
  FEditMode = On;
  setCursor(On ? Qt::CrossCursor : Qt::ArrowCursor);
  if (!On) ClearSelection();
}

// Returns early when nothing is selected to save a repaint. ObjectSelected is not emitted here,
// only by SelectAt.
void TRLPreviewView::ClearSelection() {
  if (FSelectedPage < 0 && FSelection.empty()) return;
  FSelectedPage = -1;
  FSelectedGroup = 0;
  FSelection.clear();
  update();
}

void TRLPreviewView::SetHighlight(int Index, const TRect& R) {
  FHighlightPage = Index;
  FHighlight = R;
  update();
}

// Page -1 alone means no highlight; the old rectangle stays behind unused.
void TRLPreviewView::ClearHighlight() {
  FHighlightPage = -1;
  update();
}

// An unchanged list causes no repaint, so the caller may pass the matches again freely.
void TRLPreviewView::SetMatches(std::vector<std::pair<int, TRect>> Matches) {
  if (Matches == FMatches) return;
  FMatches = std::move(Matches);
  update();
}

int TRLPreviewView::SlotAt(const QPoint& P) const {
  for (int Slot = 0; Slot < SlotCount(); ++Slot)
    if (PageRect(Slot).contains(P)) return Slot;
  return -1;
}

void TRLPreviewView::InvalidateCache() {
  FCache.clear();
  update();
}

// The cache is kept: pages drawn blank during the lease were never put into it, so the repaint
// renders just those.
void TRLPreviewView::StoreLeaseChanged() { update(); }

// During a lease, or without a page, the old selection stays and no signal goes out. Otherwise the
// selection is replaced and ObjectSelected is emitted even when the click hit nothing, so
// listeners learn of an emptied selection too.
bool TRLPreviewView::SelectAt(int Index, TPoint P) {
  if (!FStorage || FStorage->Leased()) return false;
  TRLGraphicSurface* Page = FStorage->Pages(Index);
  if (!Page) return false;
  const TRLGraphicObject* Best = nullptr;
  int64_t BestArea = std::numeric_limits<int64_t>::max();
  for (int I = 0; I < Page->ObjectCount(); ++I) {
    const TRLGraphicObject* O = Page->Objects(I);
    if (IsClipMark(*O) || !Contains(O->FBoundsRect, P)) continue;
    // A line has area 0 and so wins over a box around it; the product is taken in 64 bits because
    // large bounds would overflow an int.
    const int64_t Area = int64_t(std::abs(O->FBoundsRect.Width())) * std::abs(O->FBoundsRect.Height());
    if (Area < BestArea) Best = O, BestArea = Area;  // the first of equals wins
  }
  FSelection.clear();
  FSelectedPage = Best ? Index : -1;
  FSelectedGroup = Best ? Best->FGroupId : 0;
  // Group 0 means ungrouped, so only the object itself is outlined; treating 0 as a group would
  // select every loose object of the page.
  if (Best && Best->FGroupId != 0) {
    for (int I = 0; I < Page->ObjectCount(); ++I) {
      const TRLGraphicObject* O = Page->Objects(I);
      if (O->FGroupId == Best->FGroupId && !IsClipMark(*O)) FSelection.push_back(O->FBoundsRect);
    }
  } else if (Best) {
    FSelection.push_back(Best->FBoundsRect);
  }
  update();
  emit ObjectSelected();
  return Best != nullptr;
}

void TRLPreviewView::mousePressEvent(QMouseEvent* Event) {
  if (!FEditMode || Event->button() != Qt::LeftButton || !FStorage) return QWidget::mousePressEvent(Event);
  const QPoint Pos = Event->position().toPoint();
  for (int Slot = 0; Slot < SlotCount(); ++Slot) {
    const QRect R = PageRect(Slot);
    if (!R.contains(Pos) || FPage + Slot >= FStorage->PageCount()) continue;  // made pages only
    const QSize S = PageSize();
    // Turns widget pixels into page units: at scale 0.5, a click 10 pixels right of the page's
    // edge is 20 units into the page.
    const TPoint P{int32_t(std::floor((Pos.x() - R.left()) * double(S.width()) / R.width())),
                   int32_t(std::floor((Pos.y() - R.top()) * double(S.height()) / R.height()))};
    SelectAt(FPage + Slot, P);
    return;
  }
  ClearSelection();
}

// The three parts occupy separate bits: the scale the low 20 (below 104.8576), the ratio the next
// 12 (below 40.96), the page index the upper half. Scale 0.75 at ratio 1.5 gives 7500 and 150.
quint64 TRLPreviewView::CacheKey(int Index, qreal Ratio) const {
  return (quint64(Index) << 32) | (quint64(RLRound(Ratio * 100)) << 20) | quint64(RLRound(FScale * 10000));
}

// The cache owns the image, so the pointer holds only until the cache next changes.
const QImage* TRLPreviewView::CachedPage(int Index, qreal Ratio) const { return FCache.object(CacheKey(Index, Ratio)); }

void TRLPreviewView::PaintSlot(QPainter& Painter, int Index, const QRect& Target, const QRect& Exposed, qreal Ratio) {
  Painter.fillRect(Target, Qt::white);
  const quint64 Key = CacheKey(Index, Ratio);
  // Looked up before the lease is tested, so pages rendered earlier stay visible while a
  // background run holds the store.
  if (QImage* Cached = FCache.object(Key)) {
    Painter.drawImage(Target.topLeft(), *Cached);
    return;
  }
  if (FStorage->Leased()) return;
  if (Index >= FStorage->PageCount()) {  // still being prepared
    // Near the page's top, where it is seen at any zoom without scrolling.
    const int Top = std::min(Target.height() / 2, 160);
    Painter.setPen(QColor(96, 96, 96));
    Painter.drawText(QRect(Target.left(), Target.top() + Top, Target.width(), Target.height() - Top),
                     Qt::AlignHCenter | Qt::AlignTop,
                     LS(PreviewPreparationTexts().PageComing).arg(FStorage->FirstPageNumber() + Index));
    return;
  }
  TRLGraphicSurface* Page = FStorage->Pages(Index);
  if (!Page) {
    Painter.setPen(Qt::red);
    Painter.drawText(Target.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     MessageText(FStorage->LastError()));
    return;
  }
  // A damaged page must not take the window down from inside a paint event.
  bool Saved = false;
  try {
    // Counted in device pixels: 2000 x 2000 is 4 million at ratio 1 and is cached, but 9 million
    // at ratio 1.5 and is painted directly.
    if (qint64(Target.width()) * Target.height() * Ratio * Ratio > kMaxCachedPixels) {
      // Straight onto the screen, in its device pixels as the cached images are.
      Painter.save();
      Saved = true;
      // Set before the scaling, as Target and Exposed are in logical pixels.
      Painter.setClipRect(Target & Exposed);
      Painter.scale(1 / Ratio, 1 / Ratio);
      const QRect Device(QPoint(qRound(Target.left() * Ratio), qRound(Target.top() * Ratio)),
                         QSize(qRound(Target.width() * Ratio), qRound(Target.height() * Ratio)));
      PaintPage(Painter, *Page, Device);
      Painter.restore();
      return;
    }
    auto Image = std::make_unique<QImage>(RenderPageImage(*Page, Target.size(), Ratio));
    Painter.drawImage(Target.topLeft(), *Image);
    const int Cost = int(Image->sizeInBytes() / 1024) + 1;
    // The cache takes ownership and may delete the image at once, so it is drawn and its cost
    // computed beforehand.
    FCache.insert(Key, Image.release(), Cost);
  } catch (const std::exception& E) {
    // Undoes the clip and the scale, which would otherwise distort the error text and everything
    // painted after this slot.
    if (Saved) Painter.restore();
    Painter.fillRect(Target, Qt::white);
    Painter.setPen(Qt::red);
    Painter.drawText(Target.adjusted(8, 8, -8, -8), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     MessageText(E.what()));
  }
}

void TRLPreviewView::OutlineRects(QPainter& Painter, int Index, const std::vector<TRect>& Rects,
                                  const QColor& Color) {
  QPen Pen(Color, 1, Qt::DashLine);
  Painter.setPen(Pen);
  Painter.setBrush(Qt::NoBrush);
  for (const TRect& R : Rects) {
    const QRect S = MapRect(Index, R);
    if (!S.isNull()) Painter.drawRect(S.adjusted(-1, -1, 1, 1));
  }
}

void TRLPreviewView::paintEvent(QPaintEvent* Event) {
  QPainter Painter(this);
  Painter.fillRect(Event->rect(), QColor(128, 128, 128));
  if (!FStorage) return;
  for (int Slot = 0; Slot < SlotCount(); ++Slot) {
    const int Index = FPage + Slot;
    // Expected pages count as well as made ones, so a page still in preparation gets its frame and
    // PaintSlot can write its notice there.
    if (Index < 0 || Index >= FStorage->ExpectedPageCount()) break;
    const QRect R = PageRect(Slot);
    // The extra pixels cover the border on the left and top and the shadow on the right and
    // bottom.
    if (!R.adjusted(-1, -1, 3, 3).intersects(Event->rect())) continue;
    Painter.fillRect(R.translated(3, 3), QColor(64, 64, 64));  // shadow
    PaintSlot(Painter, Index, R, Event->rect(), devicePixelRatioF());
    Painter.setPen(Qt::black);
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(R.adjusted(-1, -1, 0, 0));
  }
  // Marks come after all pages, or a neighbouring page would paint over them. The current match is
  // drawn last, above the yellow wash.
  if (FSelectedPage >= 0) OutlineRects(Painter, FSelectedPage, FSelection, QColor(255, 0, 0));
  // Matches as a marker pen would: a yellow wash that the text shows through.
  Painter.setPen(Qt::NoPen);
  Painter.setBrush(QColor(255, 220, 0, 110));
  for (const auto& [Index, R] : FMatches) {
    const QRect S = MapRect(Index, R);
    if (!S.isNull()) Painter.drawRect(S.adjusted(-1, -1, 1, 1));
  }
  if (FHighlightPage >= 0) {
    const QRect S = MapRect(FHighlightPage, FHighlight);
    if (!S.isNull()) Painter.fillRect(S.adjusted(-1, -1, 1, 1), QColor(255, 140, 0, 110));
    OutlineRects(Painter, FHighlightPage, {FHighlight}, QColor(0, 0, 255));
  }
}

}  // namespace folha
