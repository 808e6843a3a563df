#pragma once
// Finding text on the pages of a store, and the preview's non-modal find dialog.
#include <QDialog>
#include <QString>
#include <optional>

#include "pages/RLTypes.h"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace folha {

class TRLGraphicStorage;

struct TRLFindHit {
  int PageIndex = -1;    // 0-based
  int ObjectIndex = -1;  // in the page's object list
  TRect Bounds;
};

// The first text object whose display text contains Text, searching forward from
// the object after (StartPage, AfterObject) through the last page, then from the
// first page round to the start. AfterObject -1 starts with the page's first object.
// Pages the store cannot read are skipped.
std::optional<TRLFindHit> FindTextInPages(TRLGraphicStorage* Storage, const QString& Text,
                                          bool CaseSensitive, int StartPage, int AfterObject);

class TRLFindDialog : public QDialog {
  Q_OBJECT
public:
  explicit TRLFindDialog(QWidget* Parent = nullptr);
  QString Text() const;
  bool CaseSensitive() const;
  // Shows the outcome of the last search ("" after a hit).
  void SetNotFound(bool NotFound);

  QLineEdit* TextEdit;
  QCheckBox* CaseCheck;
  QPushButton* FindButton;
  QLabel* StatusLabel;

signals:
  void FindNext();

protected:
  void keyPressEvent(QKeyEvent* Event) override;  // F3 searches again from here too
};

}  // namespace folha
