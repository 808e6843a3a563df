// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding text on the pages of a store, and the preview's find bar.
#include <QString>
#include <QWidget>
#include <climits>
#include <optional>
#include <vector>

#include "pages/RLTypes.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;

namespace folha {

class TRLGraphicStorage;

struct TRLFindHit {
  int PageIndex = -1;    // 0-based
  int ObjectIndex = -1;  // in the page's object list
  TRect Bounds;
};

// Every text object of page PageIndex whose display text contains Text, in page
// order; empty when the page cannot be read.
std::vector<TRLFindHit> FindOnPage(TRLGraphicStorage* Storage, int PageIndex, const QString& Text,
                                   bool CaseSensitive);

// Forward: the first match after object Object of StartPage (-1: from the page's
// first object) through the last page, then from the first page round to the
// start. Backward: the last match before Object (INT_MAX: from the page's end),
// back through the first page and round from the last one. Pages the store cannot
// read are skipped.
std::optional<TRLFindHit> FindTextInPages(TRLGraphicStorage* Storage, const QString& Text,
                                          bool CaseSensitive, int StartPage, int Object,
                                          bool Backward = false);

// The bar under the pages: the text, previous and next, match case, the outcome
// ("3 de 17" once counted, or "not found") and a close button.
class TRLFindBar : public QWidget {
  Q_OBJECT
public:
  explicit TRLFindBar(QWidget* Parent = nullptr);
  QString Text() const;
  bool CaseSensitive() const;
  void SetNotFound(bool NotFound);
  // "N of M"; Total < 0 clears it (not counted yet).
  void SetCount(int Number, int Total);
  // Shows the bar with the text selected, ready to be typed over.
  void Open();

  QLineEdit* TextEdit;
  QToolButton *PreviousButton, *NextButton, *CloseButton;
  QCheckBox* CaseCheck;
  QLabel* CountLabel;
  QLabel* StatusLabel;

signals:
  void FindNext();
  void FindPrevious();
  void SearchChanged();  // text or case changed: earlier counts no longer hold
  void CloseRequested();

protected:
  void keyPressEvent(QKeyEvent* Event) override;
};

}  // namespace folha
