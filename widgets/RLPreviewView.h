// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page view of the preview: draws one page, or a grid of pages, of a store at
// a scale, keeps rendered pages in a small cache, and outlines selected objects.
#include <QCache>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <vector>

#include "pages/RLTypes.h"

namespace folha {

class TRLGraphicStorage;
class TRLGraphicSurface;

// Paints Page into Target of Painter (the page's full extent maps onto Target).
void PaintPage(QPainter& Painter, TRLGraphicSurface& Page, const QRect& Target);

// Page drawn for a screen of device pixel ratio Ratio: an image of Size device
// pixels times Ratio, painted at that size (as a 1x screen shows the page at
// Ratio times the zoom), that draws at Size in logical pixels.
QImage RenderPageImage(TRLGraphicSurface& Page, QSize Size, qreal Ratio, QPainter::RenderHints Hints = {});

class TRLPreviewView : public QWidget {
  Q_OBJECT
public:
  static constexpr int Margin = 10;  // around and between pages, in screen pixels

  explicit TRLPreviewView(TRLGraphicStorage* Storage, QWidget* Parent = nullptr);

  void SetStorage(TRLGraphicStorage* Storage);  // nullptr once the store is gone
  void SetPage(int Index);                      // first page shown, 0-based
  int Page() const { return FPage; }
  void SetScale(double Scale);
  double Scale() const { return FScale; }
  void SetGrid(int Columns, int Rows);  // 1 x 1 shows a single page
  int Columns() const { return FColumns; }
  int Rows() const { return FRows; }
  // Page size in page units (of the store; A4 portrait when it tells none).
  QSize PageSize() const;

  // Edit mode: a click selects the smallest object under the pointer and outlines
  // every object of its group (objects sharing its non-zero group number).
  void SetEditMode(bool On);
  bool EditMode() const { return FEditMode; }
  void ClearSelection();
  int SelectedPage() const { return FSelectedPage; }
  int SelectedGroup() const { return FSelectedGroup; }
  const std::vector<TRect>& Selection() const { return FSelection; }
  // Selects on page Index the smallest object containing the page point P; returns
  // false when there is none.
  bool SelectAt(int Index, TPoint P);

  // A found text, outlined until cleared.
  void SetHighlight(int Index, const TRect& R);
  void ClearHighlight();
  // Every match of the search on the pages shown (page index, rectangle), marked
  // under the outline of the current one.
  void SetMatches(std::vector<std::pair<int, TRect>> Matches);
  const std::vector<std::pair<int, TRect>>& Matches() const { return FMatches; }
  // Index of the slot whose page lies under P (widget coordinates), or -1.
  int SlotAt(const QPoint& P) const;
  int SlotCount() const;

  // Screen rectangle of page slot Slot (0 = the current page) inside this widget.
  QRect PageRect(int Slot) const;
  // Screen rectangle of a page rectangle of the shown page Index, or an empty one.
  QRect MapRect(int Index, const TRect& R) const;

  // Rendered pages are cached per page, scale and device pixel ratio; the cache
  // is dropped when the pages may have changed.
  void InvalidateCache();
  // The cached image of page Index at the current scale for a screen of Ratio,
  // or nullptr.
  const QImage* CachedPage(int Index, qreal Ratio) const;
  // While a background run holds the store's lease, pages not in the cache are
  // not read from it: they are drawn blank until the lease ends (then call this).
  void StoreLeaseChanged();

signals:
  void ObjectSelected();

protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;

private:
  void UpdateSize();
  void PaintSlot(QPainter& Painter, int Index, const QRect& Target, const QRect& Exposed, qreal Ratio);
  quint64 CacheKey(int Index, qreal Ratio) const;
  void OutlineRects(QPainter& Painter, int Index, const std::vector<TRect>& Rects, const QColor& Color);

  TRLGraphicStorage* FStorage;
  int FPage = 0;
  double FScale = 1.0;
  int FColumns = 1, FRows = 1;
  bool FEditMode = false;
  int FSelectedPage = -1;
  int FSelectedGroup = 0;
  std::vector<TRect> FSelection;
  int FHighlightPage = -1;
  TRect FHighlight;
  std::vector<std::pair<int, TRect>> FMatches;
  QCache<quint64, QImage> FCache;
};

}  // namespace folha
