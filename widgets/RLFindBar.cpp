// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLFindBar.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "pages/RLError.h"
#include "pages/RLPageStore.h"
#include "widgets/RLPreviewIcons.h"
#include "widgets/RLPreviewTexts.h"

namespace folha {

// Hits come in the order of the page's objects, with rising ObjectIndex; FindTextInPages relies on
// that to find the nearest one.
std::vector<TRLFindHit> FindOnPage(TRLGraphicStorage* Storage, int PageIndex, const QString& Text,
                                   bool CaseSensitive) {
  std::vector<TRLFindHit> Hits;
  // An empty search text must stop here, because contains() is true of an empty string and each
  // text on the page would match.
  TRLGraphicSurface* Page = Storage && !Text.isEmpty() ? Storage->Pages(PageIndex) : nullptr;
  if (!Page) return Hits;
  const Qt::CaseSensitivity CS = CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (int I = 0; I < Page->ObjectCount(); ++I) {
    const TRLTextObject* T = ObjectAs<TRLTextObject>(static_cast<const TRLGraphicObject*>(Page->Objects(I)));
    if (!T) continue;
    std::string Shown;
    try {
      Shown = T->GetDisplayText();
    } catch (const ERLError&) {
      continue;  // a text past the expansion limit shows nothing to find
    }
    // Gives one hit per text object, however often the words occur in it, and its box is that of
    // the whole object. Text divided between two objects is not found.
    if (FromAnsi(Shown).contains(Text, CS)) Hits.push_back({PageIndex, I, T->FBoundsRect});
  }
  return Hits;
}

// Finds the next match after Object on StartPage, going once round the pages. Forward from page 1,
// object 4, of three pages, it looks at page 1 after object 4, page 2, page 0, then page 1 up to
// object 4. An Object of -1 starts a forward search at the top of the page.
std::optional<TRLFindHit> FindTextInPages(TRLGraphicStorage* Storage, const QString& Text,
                                          bool CaseSensitive, int StartPage, int Object,
                                          bool Backward) {
  const int Count = Storage ? Storage->PageCount() : 0;
  if (Text.isEmpty() || Count == 0) return std::nullopt;
  // Comes after the test for no pages, as clamp needs an upper bound that is not below the lower
  // one.
  StartPage = std::clamp(StartPage, 0, Count - 1);
  // The first (forward) or last (backward) match of a page whose object index
  // passes Keep.
  auto Pick = [&](int Page, auto Keep) -> std::optional<TRLFindHit> {
    // Collects all matches of the page before choosing, so a search that goes full circle reads
    // the start page twice.
    const std::vector<TRLFindHit> Hits = FindOnPage(Storage, Page, Text, CaseSensitive);
    if (Backward) {
      for (auto H = Hits.rbegin(); H != Hits.rend(); ++H)
        if (Keep(H->ObjectIndex)) return *H;
    } else {
      for (const TRLFindHit& H : Hits)
        if (Keep(H.ObjectIndex)) return H;
    }
    return std::nullopt;
  };
  auto Any = [](int) { return true; };
  // The comparison is strict, so repeating the search from the current hit moves on instead of
  // finding it again.
  if (auto Hit = Pick(StartPage, [&](int I) { return Backward ? I < Object : I > Object; })) return Hit;
  for (int K = 1; K < Count; ++K) {
    // Adding Count keeps the left side from going negative: from page 0 of 3, one step back is (0
    // - 1 + 3) % 3 = 2.
    const int Page = Backward ? (StartPage - K + Count) % Count : (StartPage + K) % Count;
    if (auto Hit = Pick(Page, Any)) return Hit;
  }
  // Round again to the start page's objects up to and including the one we left.
  return Pick(StartPage, [&](int I) { return Backward ? I >= Object : I <= Object; });
}

// Builds the bar and wires its controls. It does no searching itself: it tells its owner what was
// asked for, and the outcome comes back through SetNotFound and SetCount. Widgets made without a
// parent get one when they are added to a layout.
TRLFindBar::TRLFindBar(QWidget* Parent) : QWidget(Parent) {
  const TRLPreviewTexts& T = PreviewTexts();
  const TRLPreviewBarTexts& B = PreviewBarTexts();
  setObjectName(QStringLiteral("RLFindBar"));
  setAutoFillBackground(true);
  TextEdit = new QLineEdit;
  TextEdit->setObjectName(QStringLiteral("FindText"));
  TextEdit->setClearButtonEnabled(true);
  TextEdit->setMinimumWidth(120);
  auto Button = [](QIcon Icon, const QString& Tip) {
    auto* Btn = new QToolButton;
    Btn->setIcon(Icon);
    Btn->setToolTip(Tip);
    Btn->setAutoRaise(true);
    // Reachable with Tab, but a click does not take the focus from the text field, so typing can
    // go on.
    Btn->setFocusPolicy(Qt::TabFocus);
    return Btn;
  };
  // The key is only named in the tip, for example "(Shift+F3)"; no shortcut is set up here.
  auto Tip = [](const char* Text, const QKeySequence& Keys) {
    return LS(Text) + QStringLiteral(" (") + Keys.toString(QKeySequence::NativeText) + QLatin1Char(')');
  };
  PreviousButton = Button(PreviewIcon(TRLPreviewIcon::FindPrevious), Tip(B.FindPrevious, QKeySequence(Qt::SHIFT | Qt::Key_F3)));
  NextButton = Button(PreviewIcon(TRLPreviewIcon::FindNext), Tip(T.FindNext, QKeySequence(Qt::Key_F3)));
  CloseButton = Button(PreviewIcon(TRLPreviewIcon::Close), Tip(B.CloseFindBar, QKeySequence(Qt::Key_Escape)));
  CaseCheck = new QCheckBox(LS(T.MatchCase));
  CaseCheck->setFocusPolicy(Qt::TabFocus);
  CountLabel = new QLabel;
  CountLabel->setObjectName(QStringLiteral("FindCount"));
  StatusLabel = new QLabel;

  auto* Row = new QHBoxLayout(this);
  Row->setContentsMargins(6, 3, 6, 3);
  Row->addWidget(new QLabel(LS(T.FindText)));
  // Spare width is shared three to one between the field and the stretch before the close button.
  Row->addWidget(TextEdit, 3);
  Row->addWidget(PreviousButton);
  Row->addWidget(NextButton);
  Row->addSpacing(8);
  Row->addWidget(CaseCheck);
  Row->addSpacing(8);
  // The outcome has a place of its own, as wide as its longest texts, so the
  // controls stay where they are when it appears, changes or goes.
  auto* Outcome = new QWidget;
  auto* OutcomeRow = new QHBoxLayout(Outcome);
  OutcomeRow->setContentsMargins(0, 0, 0, 0);
  OutcomeRow->addWidget(CountLabel);
  OutcomeRow->addWidget(StatusLabel);
  OutcomeRow->addStretch(1);
  const QFontMetrics M = CountLabel->fontMetrics();
  const QString Widest = QStringLiteral("9999999 ") + LS(LocaleStrings().LocalizeOfWord) + QStringLiteral(" 9999999");
  // Room for both labels side by side, measured in the label's font and with the translated words,
  // since their length varies by language.
  Outcome->setFixedWidth(M.horizontalAdvance(Widest) + OutcomeRow->spacing() + M.horizontalAdvance(LS(T.NotFound)) + 4);
  Row->addWidget(Outcome);
  Row->addStretch(1);
  Row->addWidget(CloseButton);

  connect(NextButton, &QToolButton::clicked, this, &TRLFindBar::FindNext);
  connect(PreviousButton, &QToolButton::clicked, this, &TRLFindBar::FindPrevious);
  connect(CloseButton, &QToolButton::clicked, this, &TRLFindBar::CloseRequested);
  // The old outcome is cleared before the signal goes out, so a result that a listener sets at
  // once is not wiped.
  connect(TextEdit, &QLineEdit::textChanged, this, [this] {
    SetNotFound(false);
    SetCount(0, -1);
    emit SearchChanged();
  });
  connect(CaseCheck, &QCheckBox::toggled, this, [this] {
    SetCount(0, -1);
    emit SearchChanged();
  });
}

QString TRLFindBar::Text() const { return TextEdit->text(); }
bool TRLFindBar::CaseSensitive() const { return CaseCheck->isChecked(); }

// Selecting the old text lets the user type a new search straight over it, or repeat it with
// Enter.
void TRLFindBar::Open() {
  show();
  TextEdit->setFocus();
  TextEdit->selectAll();
}

void TRLFindBar::keyPressEvent(QKeyEvent* Event) {
  // Enter searches on, Shift+Enter back; Escape goes on to the window, which
  // closes this bar before it closes itself.
  if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
    if (Event->modifiers() & Qt::ShiftModifier) emit FindPrevious(); else emit FindNext();
    // Returns without the base class, so the key stays accepted and does not travel on to the
    // window.
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TRLFindBar::SetNotFound(bool NotFound) {
  StatusLabel->setText(NotFound ? LS(PreviewTexts().NotFound) : QString());
}

// Shows, say, 3 and 12 with the translated word between them. A negative Total blanks the label,
// while a Total of 0 is still shown.
void TRLFindBar::SetCount(int Number, int Total) {
  CountLabel->setText(Total < 0 ? QString()
                                : QString::number(Number) + QLatin1Char(' ') +
                                      LS(LocaleStrings().LocalizeOfWord) + QLatin1Char(' ') +
                                      QString::number(Total));
}

}  // namespace folha
