/*
 * Finds text forward through a store's pages and runs the dialog that asks for it. The local
 * FindOnPage gives the first match within a range of object indexes, and FindTextInPages applies
 * it to the rest of the start page, the other pages in turn and finally the head of the start
 * page. The dialog only emits FindNext, from its button or F3, and shows the outcome it is given
 * through SetNotFound.
 */
#include "report/RLFindDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLMetaFile.h"
#include "report/RLPreviewTexts.h"

namespace folha {
namespace {

// Looks at the objects from From up to, but not including, To. Both ends are cut to the page's
// objects, so a caller may pass the largest int for "to the end". Storage must not be null.
std::optional<TRLFindHit> FindOnPage(TRLGraphicStorage* Storage, int PageIndex, int From, int To,
                                     const QString& Text, Qt::CaseSensitivity CS) {
  TRLGraphicSurface* Page = Storage->Pages(PageIndex);
  if (!Page) return std::nullopt;
  To = std::min(To, Page->ObjectCount());
  for (int I = std::max(0, From); I < To; ++I) {
    const auto* T = dynamic_cast<const TRLTextObject*>(Page->Objects(I));
    if (T && FromAnsi(T->GetDisplayText()).contains(Text, CS))
      return TRLFindHit{PageIndex, I, T->FBoundsRect};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TRLFindHit> FindTextInPages(TRLGraphicStorage* Storage, const QString& Text,
                                          bool CaseSensitive, int StartPage, int AfterObject) {
  const int Count = Storage ? Storage->PageCount() : 0;
  if (Text.isEmpty() || Count == 0) return std::nullopt;
  const Qt::CaseSensitivity CS = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  StartPage = std::clamp(StartPage, 0, Count - 1);
  constexpr int kAll = std::numeric_limits<int>::max();
  // With matches at objects 2 and 5, AfterObject 2 finds 5 here; -1 gives a start of 0, the whole
  // page.
  if (auto Hit = FindOnPage(Storage, StartPage, AfterObject + 1, kAll, Text, CS)) return Hit;
  // From page index 3 of 5 pages the order is 4, 0, 1, 2.
  for (int K = 1; K < Count; ++K)
    if (auto Hit = FindOnPage(Storage, (StartPage + K) % Count, 0, kAll, Text, CS)) return Hit;
  // Round again to the start page's objects up to and including the one we left.
  return FindOnPage(Storage, StartPage, 0, AfterObject + 1, Text, CS);
}

TRLFindDialog::TRLFindDialog(QWidget* Parent) : QDialog(Parent) {
  const TRLPreviewTexts& T = PreviewTexts();
  setWindowTitle(LS(T.Find));
  setObjectName(QStringLiteral("RLFindDialog"));
  TextEdit = new QLineEdit;
  CaseCheck = new QCheckBox(LS(T.MatchCase));
  FindButton = new QPushButton(LS(T.FindNext));
  // Enter in the text field presses the dialog's default button, so it searches.
  FindButton->setDefault(true);
  auto* CloseButton = new QPushButton(LS(LocaleStrings().LocalizeClose));
  StatusLabel = new QLabel;

  auto* Row = new QHBoxLayout;
  Row->addWidget(new QLabel(LS(T.FindText)));
  Row->addWidget(TextEdit, 1);
  Row->addWidget(FindButton);
  auto* Row2 = new QHBoxLayout;
  Row2->addWidget(CaseCheck);
  Row2->addStretch(1);
  Row2->addWidget(CloseButton);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Row);
  Main->addLayout(Row2);
  Main->addWidget(StatusLabel);

  connect(FindButton, &QPushButton::clicked, this, &TRLFindDialog::FindNext);
  // Hiding keeps the dialog with its text and case setting for the next time it is shown.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::hide);
  // textEdited comes for the user's typing only; a text set by code leaves the status as it is.
  connect(TextEdit, &QLineEdit::textEdited, this, [this] { SetNotFound(false); });
}

QString TRLFindDialog::Text() const { return TextEdit->text(); }
bool TRLFindDialog::CaseSensitive() const { return CaseCheck->isChecked(); }

void TRLFindDialog::keyPressEvent(QKeyEvent* Event) {
  if (Event->key() == Qt::Key_F3) {
    emit FindNext();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TRLFindDialog::SetNotFound(bool NotFound) {
  StatusLabel->setText(NotFound ? LS(PreviewTexts().NotFound) : QString());
}

}  // namespace folha
