// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLThumbnailPanel.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <utility>

#include "pages/RLPageStore.h"
#include "widgets/RLPreviewView.h"

namespace folha {
namespace {

// Painting and rendering are kept apart: paintEvent shows what the cache holds, puts a blank sheet
// where a finished page has no miniature yet and starts a timer. The timer's ticks call
// RenderVisible, which fills the cache and asks for a repaint of each item it drew, until a tick
// draws nothing. Rows share one height, so the range in view, the scroll range and the row under
// the mouse are plain arithmetic on ItemHeight. A leased store stops the rendering, and the
// repaint in StoreLeaseChanged sets it going again.
constexpr int kPad = 8;        // above the miniature and beside it
constexpr int kLabelGap = 3;   // between the miniature and its page number
constexpr int kTickMs = 8;     // painting per idle step, half a frame

}  // namespace

TRLThumbnailPanel::TRLThumbnailPanel(TRLGraphicStorage* Storage, QWidget* Parent)
    : QAbstractScrollArea(Parent), FStorage(Storage) {
  setObjectName(QStringLiteral("RLThumbnailPanel"));
  // The limit is in KiB, the unit in which RenderVisible charges each image; beyond it the least
  // recently used miniatures are dropped.
  FCache.setMaxCost(CacheKiB);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFocusPolicy(Qt::NoFocus);
  // paintEvent fills the whole exposed area itself, so Qt need not erase it first.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  FRenderTimer = new QTimer(this);
  // Interval zero fires once the event loop has handled what was waiting, so clicks and scrolling
  // get their turn between ticks.
  FRenderTimer->setInterval(0);
  connect(FRenderTimer, &QTimer::timeout, this, [this] {
    const int Drawn = RenderVisible(kTickMs);
    if (Drawn == 0) FRenderTimer->stop();
  });
  UpdateScrollBars();
}

void TRLThumbnailPanel::SetStorage(TRLGraphicStorage* Storage) {
  FStorage = Storage;
  // The cache is keyed by page index alone, so images of the previous store would otherwise appear
  // as pages of the new one.
  FCache.clear();
  FRenderTimer->stop();
  UpdateScrollBars();
  viewport()->update();
}

int TRLThumbnailPanel::PageCount() const { return FStorage ? FStorage->ExpectedPageCount() : 0; }

// With 40 pages made of 100 expected, 40 to 99 are pending and 39 is not.
bool TRLThumbnailPanel::Pending(int Index) const {
  return FStorage && Index >= FStorage->PageCount() && Index < FStorage->ExpectedPageCount();
}

void TRLThumbnailPanel::PagesAdded() {
  if (isVisible()) viewport()->update();
}

int TRLThumbnailPanel::FirstPageNumber() const {
  std::string Value;
  return FStorage && std::as_const(*FStorage).Macros().Find("FirstPageNumber", Value) ? FStorage->FirstPageNumber() : 1;
}

// A page of 800 by 1130 pixels gives 120 by 169; without a store or a usable page size, A4
// proportions stand in.
QSize TRLThumbnailPanel::ThumbSize() const {
  int W = FStorage ? FStorage->OrientedPixelWidth() : 0, H = FStorage ? FStorage->OrientedPixelHeight() : 0;
  if (W <= 0 || H <= 0) W = kA4Width, H = kA4Height;
  // Landscape pages keep the width; portrait ones too, so every row is alike.
  return {ThumbWidth, std::max(1, ThumbWidth * H / W)};
}

int TRLThumbnailPanel::ItemHeight() const {
  return kPad + ThumbSize().height() + kLabelGap + fontMetrics().height();
}

QSize TRLThumbnailPanel::sizeHint() const {
  return {ThumbWidth + 4 * kPad + verticalScrollBar()->sizeHint().width(), 400};
}

QRect TRLThumbnailPanel::ItemRect(int Index) const {
  const int Top = Index * ItemHeight() - verticalScrollBar()->value();
  return {0, Top, viewport()->width(), ItemHeight()};
}

QRect TRLThumbnailPanel::ThumbRect(int Index) const {
  const QRect Item = ItemRect(Index);
  const QSize Size = ThumbSize();
  return {QPoint((Item.width() - Size.width()) / 2, Item.top() + kPad), Size};
}

std::pair<int, int> TRLThumbnailPanel::VisibleRange() const {
  const int Count = PageCount();
  if (Count == 0) return {0, -1};
  const int H = ItemHeight(), Top = verticalScrollBar()->value();
  const int First = std::clamp(Top / H, 0, Count - 1);
  // The last visible pixel row is one less than the viewport height: with items of 200 and a
  // viewport of 400 scrolled to 400, 799 / 200 gives item 3, where 800 would wrongly add item 4.
  const int Last = std::clamp((Top + viewport()->height() - 1) / H, 0, Count - 1);
  return {First, Last};
}

void TRLThumbnailPanel::UpdateScrollBars() {
  const int H = ItemHeight();
  // The pixel height of every item stays far below the scroll bar's int range
  // (11,905 A4 pages are about 2.5 million pixels).
  const qint64 Total = qint64(PageCount()) * H;
  QScrollBar* V = verticalScrollBar();
  // The range ends where the last item touches the bottom edge: 10 items of 200 in a viewport of
  // 500 give 0 to 1500. A list shorter than the viewport gives 0.
  V->setRange(0, int(std::max<qint64>(0, Total - viewport()->height())));
  V->setPageStep(viewport()->height());
  V->setSingleStep(std::max(1, H / 3));  // a wheel notch (three steps) is one page
}

void TRLThumbnailPanel::SetCurrent(int Index) {
  const int Old = FCurrent;
  FCurrent = Index;
  // Scroll only as far as needed to bring the miniature fully into view.
  const int H = ItemHeight(), Top = Index * H;
  QScrollBar* V = verticalScrollBar();
  if (Top < V->value()) V->setValue(Top);
  else if (Top + H > V->value() + viewport()->height()) V->setValue(Top + H - viewport()->height());
  // Both items are repainted to move the highlight; their rectangles are taken after the scrolling
  // because ItemRect depends on the scroll position.
  viewport()->update(ItemRect(Old));
  viewport()->update(ItemRect(Index));
}

void TRLThumbnailPanel::StoreLeaseChanged() {
  if (FStorage && !FStorage->Leased()) viewport()->update();
}

int TRLThumbnailPanel::RenderVisible(int BudgetMs) {
  if (!FStorage || FStorage->Leased() || !isVisible()) return 0;
  QElapsedTimer Clock;
  Clock.start();
  const auto [First, Last] = VisibleRange();
  const QSize Size = ThumbSize();
  int Drawn = 0;
  for (int I = First; I <= Last; ++I) {
    if (FCache.contains(I) || Pending(I)) continue;
    // A negative budget means no limit. At least one page is drawn before the clock counts, so a
    // page slower than the budget still gets done.
    if (BudgetMs >= 0 && Drawn > 0 && Clock.elapsed() >= BudgetMs) break;
    // In the screen's device pixels, as the page view draws.
    const qreal Ratio = devicePixelRatioF();
    std::unique_ptr<QImage> Image;
    if (TRLGraphicSurface* Page = FStorage->Pages(I)) {
      try {
        Image = std::make_unique<QImage>(
            RenderPageImage(*Page, Size, Ratio, QPainter::Antialiasing | QPainter::SmoothPixmapTransform));
      } catch (const std::exception&) {
        // A damaged page shows blank here; the page view tells its error.
      }
    }
    // The blank sheet is cached like a real miniature; otherwise a page that fails would be tried
    // again on every tick and the timer would never stop.
    if (!Image) {
      Image = std::make_unique<QImage>(Size * Ratio, QImage::Format_RGB32);
      Image->fill(Qt::white);
      Image->setDevicePixelRatio(Ratio);
    }
    // At 4 bytes a pixel, 120 by 169 is 81,120 bytes, which costs 80. The cost is read before
    // release() hands the image to the cache, which then owns it.
    const int Cost = int(Image->sizeInBytes() / 1024) + 1;
    FCache.insert(I, Image.release(), Cost);
    viewport()->update(ItemRect(I));
    ++Drawn;
  }
  return Drawn;
}

void TRLThumbnailPanel::paintEvent(QPaintEvent* Event) {
  QPainter P(viewport());
  P.fillRect(Event->rect(), QColor(128, 128, 128));
  const auto [First, Last] = VisibleRange();
  const int Number0 = FirstPageNumber();
  bool Missing = false;
  for (int I = First; I <= Last; ++I) {
    const QRect Item = ItemRect(I);
    if (!Item.intersects(Event->rect())) continue;
    const QRect Thumb = ThumbRect(I);
    if (I == FCurrent)
      P.fillRect(Thumb.adjusted(-4, -4, 4, 4 + kLabelGap + fontMetrics().height()), palette().highlight());
    P.fillRect(Thumb.translated(2, 2), QColor(64, 64, 64));
    if (const QImage* Image = FCache.object(I)) {
      P.drawImage(Thumb.topLeft(), *Image);
    } else if (Pending(I)) {
      // Not made yet: drawn once the preparation has stored it.
      P.fillRect(Thumb, QColor(208, 208, 208));
      P.setPen(QColor(96, 96, 96));
      P.drawText(Thumb, Qt::AlignCenter, QStringLiteral("..."));
    } else {
      P.fillRect(Thumb, Qt::white);
      Missing = true;
    }
    P.setPen(Qt::black);
    P.drawRect(Thumb.adjusted(-1, -1, 0, 0));
    P.setPen(I == FCurrent ? palette().highlightedText().color() : QColor(Qt::white));
    P.drawText(QRect(Item.left(), Thumb.bottom() + kLabelGap, Item.width(), fontMetrics().height()),
               Qt::AlignHCenter | Qt::AlignTop, QString::number(Number0 + I));
  }
  // Pending pages don't start the timer, since they can't be drawn yet; PagesAdded repaints once
  // there are more.
  if (Missing && FStorage && !FStorage->Leased() && !FRenderTimer->isActive()) FRenderTimer->start();
}

void TRLThumbnailPanel::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

void TRLThumbnailPanel::showEvent(QShowEvent* Event) {
  QAbstractScrollArea::showEvent(Event);
  UpdateScrollBars();
  // The scroll range may have been worked out for another size while hidden, so the current page
  // is brought into view again.
  SetCurrent(FCurrent);
}

void TRLThumbnailPanel::scrollContentsBy(int, int) { viewport()->update(); }

void TRLThumbnailPanel::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(Event);
  // The whole row counts, page number and margins included; a click below the last row gives an
  // index past the end and is ignored.
  const int Index = (Event->position().toPoint().y() + verticalScrollBar()->value()) / ItemHeight();
  if (Index >= 0 && Index < PageCount()) emit PageActivated(Index);
}

}  // namespace folha
