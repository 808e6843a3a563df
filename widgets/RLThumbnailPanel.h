// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview's side panel of page miniatures. Only the miniatures in view are
// painted, a few at a time from an idle timer, and kept in a cache of bounded
// size, so a report of any length opens as fast and stays as small with the
// panel as without it.
#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>

class QTimer;

namespace folha {

class TRLGraphicStorage;

class TRLThumbnailPanel : public QAbstractScrollArea {
  Q_OBJECT
public:
  static constexpr int ThumbWidth = 120;       // miniature width in pixels
  static constexpr int CacheKiB = 12 * 1024;   // the miniatures kept, about 150 A4 pages

  explicit TRLThumbnailPanel(TRLGraphicStorage* Storage, QWidget* Parent = nullptr);

  void SetStorage(TRLGraphicStorage* Storage);  // nullptr once the store is gone
  // The page shown in the preview: marked, and scrolled into view.
  void SetCurrent(int Index);
  int Current() const { return FCurrent; }
  // While a background run holds the store's lease the store is not read;
  // missing miniatures are drawn when it ends (then call this).
  void StoreLeaseChanged();
  // While the report is still being prepared, the pages not made yet show as
  // pending; call this when more have been made.
  void PagesAdded();
  bool Pending(int Index) const;

  int ItemHeight() const;
  QSize ThumbSize() const;
  // Pages whose miniature lies at least partly in view: [First, Last], or an
  // empty range (Last < First).
  std::pair<int, int> VisibleRange() const;
  // Paints the miniatures in view that are not drawn yet, at once (what the idle
  // timer does a few at a time); returns how many were drawn.
  int RenderVisible(int BudgetMs = -1);
  bool HasThumbnail(int Index) const { return FCache.contains(Index); }
  // The miniature drawn for page Index (in the screen's device pixels), or nullptr.
  const QImage* Thumbnail(int Index) const { return FCache.object(Index); }
  int CachedCount() const { return FCache.count(); }
  QRect ItemRect(int Index) const;   // in viewport coordinates
  QRect ThumbRect(int Index) const;  // the miniature inside its item

  QSize sizeHint() const override;

signals:
  void PageActivated(int Index);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void scrollContentsBy(int DX, int DY) override;
  void showEvent(QShowEvent* Event) override;

private:
  void UpdateScrollBars();
  int PageCount() const;
  int FirstPageNumber() const;

  TRLGraphicStorage* FStorage;
  int FCurrent = 0;
  QCache<int, QImage> FCache;
  QTimer* FRenderTimer;
};

}  // namespace folha
