// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLPreview.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <utility>

#include "db/RLQuery.h"
#include "filters/RLFilters.h"
#include "filters/RLPipeline.h"
#include "pages/RLError.h"
#include "pages/RLCodec.h"
#include "pages/RLConsts.h"
#include "widgets/RLFindBar.h"
#include "widgets/RLPreviewIcons.h"
#include "widgets/RLPreviewTexts.h"
#include "widgets/RLPreviewView.h"
#include "widgets/RLPrintDialog.h"
#include "widgets/RLSaveDialog.h"
#include "widgets/RLThumbnailPanel.h"
#include "widgets/RLWindows.h"
#include "report/RLReport.h"

namespace folha {
namespace {

constexpr int kPercents[] = {500, 200, 150, 100, 75, 50, 25, 10};
constexpr int kPercentCount = 8;
constexpr int kSeveralColumns = 3, kSeveralRows = 2;
constexpr int kArrowStep = 10;
constexpr int kWheelNotch = 120;  // one notch of a mouse wheel, in eighths of a degree
constexpr int kCountTickMs = 10;  // counting matches per idle step

// "Name (Ctrl+P)", or the name alone without keys.
QString ToolTip(const char* Name, const QList<QKeySequence>& Keys) {
  QString Tip = LS(Name);
  if (!Keys.isEmpty()) Tip += QStringLiteral(" (") + Keys.first().toString(QKeySequence::NativeText) + QLatin1Char(')');
  return Tip;
}

}  // namespace

TRLPreviewState& PreviewState() {
  static TRLPreviewState State;
  return State;
}

TRLPreviewForm::TRLPreviewForm(TRLGraphicStorage* Storage, QWidget* Parent)
    : QDialog(Parent), FStorage(Storage) {
  setObjectName(QStringLiteral("RLPreviewForm"));
  setWindowTitle(LS(LocaleStrings().LocalizePreviewCaption));
  setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  if (FStorage) FStorage->AddReference(this);

  BuildToolBar();

  FSplitter = new QSplitter(Qt::Vertical);
  for (int Pane = 0; Pane < 2; ++Pane) {
    FViews[Pane] = new TRLPreviewView(FStorage);
    FAreas[Pane] = new QScrollArea;
    FAreas[Pane]->setWidget(FViews[Pane]);
    FAreas[Pane]->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FAreas[Pane]->setBackgroundRole(QPalette::Dark);
    // The window handles every navigation key itself.
    FAreas[Pane]->setFocusPolicy(Qt::NoFocus);
    FAreas[Pane]->viewport()->installEventFilter(this);
    FSplitter->addWidget(FAreas[Pane]);
    connect(FViews[Pane], &TRLPreviewView::ObjectSelected, this, [this, Pane] {
      // One selection at a time across both panes.
      FViews[1 - Pane]->ClearSelection();
    });
  }
  FAreas[1]->hide();

  ThumbnailPanel = new TRLThumbnailPanel(FStorage);
  ThumbnailPanel->hide();
  connect(ThumbnailPanel, &TRLThumbnailPanel::PageActivated, this, [this](int Index) { GoToPage(Index); });
  FSideSplitter = new QSplitter(Qt::Horizontal);
  FSideSplitter->addWidget(ThumbnailPanel);
  FSideSplitter->addWidget(FSplitter);
  FSideSplitter->setStretchFactor(0, 0);
  FSideSplitter->setStretchFactor(1, 1);
  FSideSplitter->setCollapsible(1, false);

  FindBar = new TRLFindBar;
  FindBar->hide();
  connect(FindBar, &TRLFindBar::FindNext, this, [this] { FindNext(FindBar->Text(), FindBar->CaseSensitive()); });
  connect(FindBar, &TRLFindBar::FindPrevious, this,
          [this] { FindPrevious(FindBar->Text(), FindBar->CaseSensitive()); });
  connect(FindBar, &TRLFindBar::CloseRequested, this, [this] { CloseFindBar(); });
  connect(FindBar, &TRLFindBar::SearchChanged, this, [this] {
    // A new text: the old marks and count mean nothing for it.
    FCountText.clear();
    FLastHit.reset();
    for (TRLPreviewView* V : FViews) V->ClearHighlight();
    ResetMatchCount();
    UpdateMatchMarks();
  });
  FCountTimer = new QTimer(this);
  FCountTimer->setInterval(0);
  connect(FCountTimer, &QTimer::timeout, this, [this] { CountSomePages(kCountTickMs); });

  StatusBar = new QStatusBar;
  StatusBar->setSizeGripEnabled(false);

  auto* Top = new QHBoxLayout;
  Top->setContentsMargins(0, 0, 0, 0);
  Top->setSpacing(0);
  Top->addWidget(ToolBar, 1);
  Top->addWidget(CloseBar, 0);
  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->setSpacing(0);
  Main->addLayout(Top);
  Main->addWidget(FSideSplitter, 1);
  Main->addWidget(FindBar);
  Main->addWidget(StatusBar);


  // The window opens in the window state the last preview was left in; zoom,
  // split and page start afresh (100 %, one view, the first page).
  const TRLPreviewState& S = PreviewState();
  const QRect Screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                        : QRect(0, 0, 1024, 768);
  resize(Screen.width() * 3 / 4, Screen.height() * 3 / 4);
  move(Screen.center() - rect().center());
  setWindowState(S.WindowState);
  FZoomEntry = -1;
  SetZoomEntry(zeZoom100);
  SetSplit(false);
  FPageIndex = -1;
  GoToPage(0);
  ToolBar->installEventFilter(this);  // FitToolBar on each resize of the bar
}

TRLPreviewForm::~TRLPreviewForm() {
  // The children outlive this part of the object; a focus change while they are
  // destroyed must not call back into it.
  for (QObject* Child : findChildren<QObject*>()) Child->disconnect(this);
  for (TRLPreviewView* V : FViews) V->SetStorage(nullptr);
  ThumbnailPanel->SetStorage(nullptr);
  if (FStorage) {
    TRLGraphicStorage* S = FStorage;
    FStorage = nullptr;
    S->RemoveReference(this);  // may free an owner-less store
  }
}

void TRLPreviewForm::BuildToolBar() {
  const TRLLocaleStrings& L = LocaleStrings();
  const TRLPreviewTexts& T = PreviewTexts();
  const TRLPreviewBarTexts& B = PreviewBarTexts();
  ToolBar = new QToolBar;
  ToolBar->setObjectName(QStringLiteral("PreviewToolBar"));
  ToolBar->setFocusPolicy(Qt::NoFocus);
  CloseBar = new QToolBar;
  CloseBar->setObjectName(QStringLiteral("PreviewCloseBar"));
  CloseBar->setFocusPolicy(Qt::NoFocus);
  // Keys the window itself handles (the keys of the pack's preview) are only
  // named in the tool tip; the others are the actions' shortcuts.
  auto Make = [&](QToolBar* Bar, TRLPreviewIcon Icon, const char* Text, const QList<QKeySequence>& Shortcuts,
                  const QList<QKeySequence>& Named, auto Slot) {
    QAction* A = new QAction(PreviewIcon(Icon), LS(Text), this);
    A->setToolTip(ToolTip(Text, Shortcuts.isEmpty() ? Named : Shortcuts));
    if (!Shortcuts.isEmpty()) {
      A->setShortcuts(Shortcuts);
      FKeyActions.push_back(A);
    }
    connect(A, &QAction::triggered, this, Slot);
    if (Bar) Bar->addAction(A);
    addAction(A);  // the shortcut works wherever the focus is in the window
    return A;
  };
  auto Add = [&](TRLPreviewIcon Icon, const char* Text, const QList<QKeySequence>& Shortcuts, auto Slot) {
    return Make(ToolBar, Icon, Text, Shortcuts, {}, Slot);
  };
  auto Named = [&](TRLPreviewIcon Icon, const char* Text, QKeySequence Keys, auto Slot) {
    return Make(ToolBar, Icon, Text, {}, {Keys}, Slot);
  };
  using K = QKeySequence;
  ActFirst = Named(TRLPreviewIcon::First, T.FirstPage, K(Qt::CTRL | Qt::Key_Home), [this] { FirstPage(); });
  ActPrior = Named(TRLPreviewIcon::Prior, T.PriorPage, K(Qt::Key_PageUp), [this] { PriorPage(); });
  ActNext = Named(TRLPreviewIcon::Next, T.NextPage, K(Qt::Key_PageDown), [this] { NextPage(); });
  ActLast = Named(TRLPreviewIcon::Last, T.LastPage, K(Qt::CTRL | Qt::Key_End), [this] { LastPage(); });
  ToolBar->addSeparator();

  ToolBar->addWidget(new QLabel(LS(L.LocalizePageWord) + QLatin1Char(' ')));
  PageEdit = new QLineEdit;
  PageEdit->setObjectName(QStringLiteral("PageEdit"));
  PageEdit->setValidator(new QIntValidator(-999999, 999999, PageEdit));
  PageEdit->setMaximumWidth(60);
  PageEdit->setAlignment(Qt::AlignRight);
  PageEdit->setToolTip(LS(L.LocalizePageWord));
  ToolBar->addWidget(PageEdit);
  connect(PageEdit, &QLineEdit::returnPressed, this, [this] {
    bool Ok = false;
    const int Number = PageEdit->text().toInt(&Ok);
    if (Ok) GoToPage(Number - (PageNumber() - FPageIndex));
    UpdatePageControls();
    setFocus();
  });
  connect(PageEdit, &QLineEdit::editingFinished, this, [this] { UpdatePageControls(); });
  PageCountLabel = new QLabel;
  ToolBar->addWidget(PageCountLabel);
  ToolBar->addSeparator();

  ZoomCombo = new QComboBox;
  ZoomCombo->setObjectName(QStringLiteral("ZoomCombo"));
  for (int P : kPercents) ZoomCombo->addItem(QString::number(P) + QLatin1Char('%'));
  ZoomCombo->addItem(LS(T.PageWidth));
  ZoomCombo->addItem(LS(T.WholePage));
  ZoomCombo->addItem(LS(T.SeveralPages));
  ZoomCombo->setFocusPolicy(Qt::ClickFocus);
  // Wide enough for the longest fit-mode name of the language: a fitted zoom
  // shows its whole name.
  ZoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  ToolBar->addWidget(ZoomCombo);
  connect(ZoomCombo, &QComboBox::activated, this, [this](int I) {
    SetZoomEntry(I);
    setFocus();
  });
  // Ctrl+= is Ctrl+plus without Shift on the keyboards that have plus above '='.
  ActZoomIn = Add(TRLPreviewIcon::ZoomIn, T.ZoomIn, {K(Qt::CTRL | Qt::Key_Plus), K(Qt::CTRL | Qt::Key_Equal)},
                  [this] { ZoomIn(); });
  ActZoomOut = Add(TRLPreviewIcon::ZoomOut, T.ZoomOut, {K(Qt::CTRL | Qt::Key_Minus)}, [this] { ZoomOut(); });
  ZoomCombo->setToolTip(ActZoomIn->toolTip() + QStringLiteral(", ") + ActZoomOut->toolTip() +
                        QStringLiteral(", ") + ToolTip(B.ActualSize, {K(Qt::CTRL | Qt::Key_0)}));
  ActActualSize = Make(nullptr, TRLPreviewIcon::ZoomIn, B.ActualSize, {K(Qt::CTRL | Qt::Key_0)}, {},
                       [this] { SetZoomEntry(zeZoom100); });
  ToolBar->addSeparator();
  // The main actions come before the others: on a short bar (a narrow window,
  // or a 2x screen) what goes behind the » menu is what is least used.
  ActPrint = Add(TRLPreviewIcon::Print, L.LocalizePrint, {K(Qt::CTRL | Qt::Key_P)}, [this] { Print(); });
  ActSave = Add(TRLPreviewIcon::Save, L.LocalizeSave, {K(Qt::CTRL | Qt::Key_S)}, [this] { Save(); });
  ActFind = Add(TRLPreviewIcon::Find, T.Find, {K(Qt::CTRL | Qt::Key_F)}, [this] { ShowFindBar(false); });
  ActFindNext = Make(nullptr, TRLPreviewIcon::FindNext, T.FindNext, {K(Qt::Key_F3)}, {},
                     [this] { ShowFindBar(true); });
  ActFindPrevious = Make(nullptr, TRLPreviewIcon::FindPrevious, B.FindPrevious, {K(Qt::SHIFT | Qt::Key_F3)}, {},
                         [this] { ShowFindBar(true, true); });
  ToolBar->addSeparator();
  ActThumbnails =
      Add(TRLPreviewIcon::Thumbnails, B.Thumbnails, {K(Qt::Key_F4)}, [this](bool On) { SetThumbnails(On); });
  ActThumbnails->setCheckable(true);
  ActSplit = Add(TRLPreviewIcon::Split, T.SplitView, {}, [this](bool On) { SetSplit(On); });
  ActSplit->setCheckable(true);
  ActEdit = Add(TRLPreviewIcon::Edit, T.Edit, {}, [this](bool On) { SetEditMode(On); });
  ActEdit->setCheckable(true);
  ToolBar->addSeparator();
  ActPrinterSetup = Add(TRLPreviewIcon::PrinterSetup, T.PrinterSetup, {}, [this] { PrinterSetup(); });
  ActSend = Add(TRLPreviewIcon::Send, T.Send, {}, [] {});
  ActSend->setEnabled(false);  // this program sends nothing
  ActClose = Make(CloseBar, TRLPreviewIcon::Close, L.LocalizeClose, {}, {K(Qt::Key_Escape)}, [this] { reject(); });
  SetMainActionWords(true);
  CloseBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Tab reaches the buttons; a click leaves the keyboard with the pages.
  for (QToolBar* Bar : {ToolBar, CloseBar})
    for (QToolButton* W : Bar->findChildren<QToolButton*>()) W->setFocusPolicy(Qt::TabFocus);
}

void TRLPreviewForm::SetMainActionWords(bool On) {
  // The main actions carry their word, as office programs show them, while the
  // bar has room for it.
  for (QAction* A : {ActPrint, ActSave})
    if (auto* Btn = qobject_cast<QToolButton*>(ToolBar->widgetForAction(A)))
      Btn->setToolButtonStyle(On ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
  FMainActionWords = On;
}

void TRLPreviewForm::FitToolBar() {
  // The words go before any main action would go behind the » menu; the width
  // the bar needs with them is the same for the window's life.
  if (FToolBarWidthWithWords < 0) {
    if (!FMainActionWords) SetMainActionWords(true);
    FToolBarWidthWithWords = ToolBar->sizeHint().width();
  }
  const bool Words = ToolBar->width() >= FToolBarWidthWithWords;
  if (Words != FMainActionWords) SetMainActionWords(Words);
}

int TRLPreviewForm::PageCount() const { return FStorage ? FStorage->ExpectedPageCount() : 0; }

int TRLPreviewForm::PageNumber() const {
  int First = 1;
  std::string Value;
  if (FStorage && std::as_const(*FStorage).Macros().Find("FirstPageNumber", Value)) First = FStorage->FirstPageNumber();
  return First + FPageIndex;
}

void TRLPreviewForm::GoToPage(int Index) {
  Index = std::clamp(Index, 0, std::max(0, PageCount() - 1));
  if (Index != FPageIndex) {
    FPageIndex = Index;
    for (TRLPreviewView* V : FViews) {
      V->SetPage(Index);
      V->ClearSelection();
    }
    for (QScrollArea* A : FAreas) A->verticalScrollBar()->setValue(0);
    UpdateMatchMarks();
  }
  ThumbnailPanel->SetCurrent(FPageIndex);
  UpdatePageControls();
}

void TRLPreviewForm::UpdatePageControls() {
  if (!PageEdit->hasFocus() || PageEdit->text().isEmpty()) PageEdit->setText(QString::number(PageNumber()));
  PageCountLabel->setText(QLatin1Char(' ') + LS(LocaleStrings().LocalizeOfWord) + QLatin1Char(' ') +
                          QString::number(PageCount()) + QLatin1Char(' '));
  const bool HasPrior = FPageIndex > 0, HasNext = FPageIndex < PageCount() - 1;
  ActFirst->setEnabled(HasPrior);
  ActPrior->setEnabled(HasPrior);
  ActNext->setEnabled(HasNext);
  ActLast->setEnabled(HasNext);
}

double TRLPreviewForm::Scale() const { return FViews[0]->Scale(); }

void TRLPreviewForm::SetZoomEntry(int Entry) {
  if (Entry < 0 || Entry > zeSeveralPages) return;
  FZoomEntry = Entry;
  if (ZoomCombo->currentIndex() != Entry) ZoomCombo->setCurrentIndex(Entry);
  ApplyZoom();
}

void TRLPreviewForm::ApplyZoom() {
  const QSize Page = FViews[0]->PageSize();
  const QSize Port = FAreas[0]->maximumViewportSize();
  const int M = TRLPreviewView::Margin;
  const int Bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  double S = 1.0;
  int Cols = 1, Rows = 1;
  switch (FZoomEntry) {
    case zePageWidth:
      // Leave room for the vertical scroll bar the tall page brings.
      S = double(Port.width() - Bar - 2 * M) / Page.width();
      break;
    case zeWholePage:
      S = std::min(double(Port.width() - 2 * M) / Page.width(), double(Port.height() - 2 * M) / Page.height());
      break;
    case zeSeveralPages:
      Cols = kSeveralColumns, Rows = kSeveralRows;
      S = std::min(double(Port.width() - (Cols + 1) * M) / (Cols * Page.width()),
                   double(Port.height() - (Rows + 1) * M) / (Rows * Page.height()));
      break;
    default: S = kPercents[FZoomEntry] / 100.0;
  }
  S = std::max(S, 0.02);
  const bool GridChanged = FViews[0]->Columns() != Cols || FViews[0]->Rows() != Rows;
  for (TRLPreviewView* V : FViews) {
    V->SetGrid(Cols, Rows);
    V->SetScale(S);
  }
  if (GridChanged) UpdateMatchMarks();
}

void TRLPreviewForm::ZoomIn() {
  // The next larger percentage of the list, also from a fitted zoom.
  const double S = Scale() * 100;
  for (int I = kPercentCount - 1; I >= 0; --I)
    if (kPercents[I] > S + 0.5) return SetZoomEntry(I);
}

void TRLPreviewForm::ZoomOut() {
  const double S = Scale() * 100;
  for (int I = 0; I < kPercentCount; ++I)
    if (kPercents[I] < S - 0.5) return SetZoomEntry(I);
}

void TRLPreviewForm::SetSplit(bool On) {
  FSplit = On;
  ActSplit->setChecked(On);
  FAreas[1]->setVisible(On);
  if (!On) FActivePane = 0;
  if (On) FSplitter->setSizes({1, 1});
}

void TRLPreviewForm::SetEditMode(bool On) {
  ActEdit->setChecked(On);
  for (TRLPreviewView* V : FViews) V->SetEditMode(On);
}

QScrollArea* TRLPreviewForm::ActiveArea() const { return FAreas[FSplit ? FActivePane : 0]; }

bool TRLPreviewForm::FindNext(const QString& Text, bool CaseSensitive) { return Find(Text, CaseSensitive, false); }

bool TRLPreviewForm::FindPrevious(const QString& Text, bool CaseSensitive) {
  return Find(Text, CaseSensitive, true);
}

bool TRLPreviewForm::Find(const QString& Text, bool CaseSensitive, bool Backward) {
  if (FPreparing) {
    // A search runs over every page and round: it starts once all are there.
    Await(Backward ? TAwaited::FindPrevious : TAwaited::FindNext, PreviewTexts().Find);
    return false;
  }
  if (!StoreReadable()) return false;  // a background run reads the store
  if (Text != FCountText || CaseSensitive != FCountCase) {
    FLastHit.reset();
    ResetMatchCount();
    FCountText = Text;
    FCountCase = CaseSensitive;
  }
  const bool SameView = FLastHit && FLastHit->PageIndex == FPageIndex;
  const int From = SameView ? FLastHit->ObjectIndex : (Backward ? INT_MAX : -1);
  const auto Hit = FindTextInPages(FStorage, Text, CaseSensitive, FPageIndex, From, Backward);
  FindBar->SetNotFound(!Hit);
  FLastHit = Hit;
  for (TRLPreviewView* V : FViews) V->ClearHighlight();
  if (Hit) {
    GoToPage(Hit->PageIndex);
    for (TRLPreviewView* V : FViews) V->SetHighlight(Hit->PageIndex, Hit->Bounds);
    // The find bar is part of the layout: settle it first, so the viewport the
    // match is scrolled into is the one left beside the bar.
    layout()->activate();
    const QRect R = FViews[0]->MapRect(Hit->PageIndex, Hit->Bounds);
    FAreas[0]->ensureVisible(R.center().x(), R.center().y(), R.width() / 2 + 50, R.height() / 2 + 50);
  }
  UpdateMatchMarks();
  if (!Text.isEmpty() && FMatchTotal < 0 && !FCountTimer->isActive()) FCountTimer->start();
  UpdateMatchCount();
  return Hit.has_value();
}

void TRLPreviewForm::UpdateMatchMarks() {
  std::vector<std::pair<int, TRect>> Marks;
  const QString Text = FindBar->isVisible() || FLastHit ? FCountText : QString();
  if (StoreReadable() && !Text.isEmpty()) {
    const int Last = std::min(FStorage->PageCount(), FPageIndex + FViews[0]->SlotCount());
    for (int Page = FPageIndex; Page < Last; ++Page)
      for (const TRLFindHit& H : FindOnPage(FStorage, Page, Text, FCountCase)) Marks.emplace_back(Page, H.Bounds);
  }
  for (TRLPreviewView* V : FViews) V->SetMatches(Marks);
}

void TRLPreviewForm::ResetMatchCount() {
  FCountTimer->stop();
  FPageMatches.assign(PageCount(), -1);
  FCountNext = 0;
  FMatchTotal = -1;
  FindBar->SetCount(0, -1);
}

bool TRLPreviewForm::MatchesCounted() const { return FMatchTotal >= 0; }

void TRLPreviewForm::CountSomePages(int BudgetMs) {
  // The store is read on this thread only, so the count goes a few pages per
  // idle step; a background run holding the store pauses it.
  if (!StoreReadable() || FPreparing || FCountText.isEmpty()) {
    FCountTimer->stop();
    return;
  }
  if (int(FPageMatches.size()) != PageCount()) ResetMatchCount();
  QElapsedTimer Clock;
  Clock.start();
  while (FCountNext < PageCount() && (BudgetMs < 0 || Clock.elapsed() < BudgetMs)) {
    FPageMatches[FCountNext] = int(FindOnPage(FStorage, FCountNext, FCountText, FCountCase).size());
    ++FCountNext;
  }
  if (FCountNext >= PageCount()) {
    FCountTimer->stop();
    FMatchTotal = 0;
    for (int N : FPageMatches) FMatchTotal += N;
    UpdateMatchCount();
  }
}

void TRLPreviewForm::FinishCounting() {
  if (FMatchTotal < 0) CountSomePages(-1);
}

void TRLPreviewForm::UpdateMatchCount() {
  if (FMatchTotal < 0) return FindBar->SetCount(0, -1);
  if (!StoreReadable()) return;
  int Number = 0;
  if (FLastHit && FLastHit->PageIndex < int(FPageMatches.size())) {
    for (int Page = 0; Page < FLastHit->PageIndex; ++Page) Number += FPageMatches[Page];
    for (const TRLFindHit& H : FindOnPage(FStorage, FLastHit->PageIndex, FCountText, FCountCase)) {
      ++Number;
      if (H.ObjectIndex == FLastHit->ObjectIndex) break;
    }
  }
  FindBar->SetCount(Number, FMatchTotal);
}

void TRLPreviewForm::ShowFindBar(bool RepeatSearch, bool Backward) {
  const bool WasOpen = FindBar->isVisible();
  // F3 searches on where the focus is; Ctrl+F (or F3 on a closed bar) goes to
  // the text, ready to be typed over.
  if (!RepeatSearch || !WasOpen) FindBar->Open();
  if (RepeatSearch && !FindBar->Text().isEmpty()) {
    Find(FindBar->Text(), FindBar->CaseSensitive(), Backward);
  } else if (!WasOpen) {
    UpdateMatchMarks();
  }
}

void TRLPreviewForm::CloseFindBar() {
  FindBar->hide();
  FCountTimer->stop();
  FLastHit.reset();
  for (TRLPreviewView* V : FViews) V->ClearHighlight();
  UpdateMatchMarks();
  setFocus();
}

void TRLPreviewForm::SetThumbnails(bool On) {
  ActThumbnails->setChecked(On);
  ThumbnailPanel->setVisible(On);
  if (On) {
    layout()->activate();  // the panel's height first, then the current page into it
    ThumbnailPanel->SetCurrent(FPageIndex);
  }
}

bool TRLPreviewForm::Thumbnails() const { return ThumbnailPanel->isVisibleTo(this); }

void TRLPreviewForm::ShowStatusMessage(const QString& Text, int TimeoutMs) {
  StatusBar->showMessage(Text, TimeoutMs);
}

void TRLPreviewForm::Save() {
  if (FPreparing) return Await(TAwaited::Save, LocaleStrings().LocalizeSave);
  if (!StoreReadable()) return;
  ExecuteSave(
      FStorage, this,
      [Self = QPointer<TRLPreviewForm>(this)](const QString& Text) {
        if (Self) Self->ShowStatusMessage(Text);
      },
      FReport);
}

void TRLPreviewForm::Print() {
  if (FPreparing) return Await(TAwaited::Print, LocaleStrings().LocalizePrint);
  if (!StoreReadable()) return;
  ExecutePrintDialog(FStorage, this, FPageIndex + 1);
}

void TRLPreviewForm::PrinterSetup() { ExecutePrinterSetup(this); }

void TRLPreviewForm::BeginPreparation(std::function<void()> Cancel) {
  if (!PreparationLabel) {
    // Made for a preparation only: the status line of other previews stays as it was.
    PreparationLabel = new QLabel;
    PreparationBar = new QProgressBar;
    PreparationBar->setTextVisible(false);
    PreparationBar->setMaximumWidth(200);
    PreparationCancel = new QPushButton(LS(LocaleStrings().LocalizeCancel));
    PreparationCancel->setFocusPolicy(Qt::NoFocus);  // the window keeps the keys
    connect(PreparationCancel, &QPushButton::clicked, this, [this] {
      if (!FPreparing || FPreparationCanceled) return;
      FPreparationCanceled = true;
      PreparationCancel->setEnabled(false);
      if (FCancelPreparation) FCancelPreparation();
    });
    StatusBar->addPermanentWidget(PreparationLabel);
    StatusBar->addPermanentWidget(PreparationBar);
    StatusBar->addPermanentWidget(PreparationCancel);
  }
  FPreparing = true;
  FPreparationCanceled = FClosedWhilePreparing = false;
  FCancelPreparation = std::move(Cancel);
  FAwaited = TAwaited::None;
  FPagesMade = -1;
  PreparationCancel->setEnabled(true);
  for (QWidget* W : {static_cast<QWidget*>(PreparationLabel), static_cast<QWidget*>(PreparationBar),
                     static_cast<QWidget*>(PreparationCancel)})
    W->show();
  PagesAdded();
  UpdatePageControls();
}

void TRLPreviewForm::PagesAdded() {
  if (!FStorage) return;
  const int Made = FStorage->PageCount(), Total = PageCount();
  if (Made == FPagesMade || !PreparationLabel) return;
  const int Before = std::max(FPagesMade, 0);
  FPagesMade = Made;
  PreparationBar->setRange(0, std::max(Total, 1));
  PreparationBar->setValue(Made);
  PreparationLabel->setText(LS(PreviewPreparationTexts().Preparing).arg(Made).arg(Total));
  // A page shown as coming is drawn now that it is here.
  const int First = FPageIndex, Last = FPageIndex + FViews[0]->SlotCount();
  if (Before < Last && Made > First)
    for (TRLPreviewView* V : FViews) V->update();
  ThumbnailPanel->PagesAdded();
}

void TRLPreviewForm::EndPreparation(bool Completed) {
  if (!FPreparing) return;
  FPreparing = false;
  FCancelPreparation = nullptr;
  for (QWidget* W : {static_cast<QWidget*>(PreparationLabel), static_cast<QWidget*>(PreparationBar),
                     static_cast<QWidget*>(PreparationCancel)})
    W->hide();
  if (FAwaited != TAwaited::None) StatusBar->clearMessage();
  FPagesMade = -1;
  PagesAdded();
  UpdatePageControls();
  ResetMatchCount();
  UpdateStoreState();
  const TAwaited Action = std::exchange(FAwaited, TAwaited::None);
  if (!Completed || Action == TAwaited::None) return;
  // Posted: the caller goes on to run the window; the action is one of its events.
  QMetaObject::invokeMethod(
      this,
      [this, Action] {
        switch (Action) {
          case TAwaited::Save: Save(); break;
          case TAwaited::Print: Print(); break;
          case TAwaited::FindNext: FindNext(FindBar->Text(), FindBar->CaseSensitive()); break;
          case TAwaited::FindPrevious: FindPrevious(FindBar->Text(), FindBar->CaseSensitive()); break;
          case TAwaited::None: break;
        }
      },
      Qt::QueuedConnection);
}

void TRLPreviewForm::Await(TAwaited Action, const char* Name) {
  FAwaited = Action;
  ShowStatusMessage(LS(PreviewPreparationTexts().Waits).arg(LS(Name).remove(QLatin1Char('&'))));
}

void TRLPreviewForm::UpdateStoreState() {
  // While a background run holds the store, the preview shows what it has
  // cached and starts no other run over the store.
  const bool Readable = StoreReadable();
  for (TRLPreviewView* V : FViews) V->StoreLeaseChanged();
  ThumbnailPanel->StoreLeaseChanged();
  if (Readable && FMatchTotal < 0 && !FCountText.isEmpty() && !FCountTimer->isActive() && FindBar->isVisible())
    FCountTimer->start();
  ActSave->setEnabled(Readable);
  ActPrint->setEnabled(Readable);
  ActFind->setEnabled(Readable);
  if (FCloseRequested && !(FStorage && FStorage->Leased())) {
    // Posted: the run's end is still being handled (its outcome told, its
    // error shown) when the store comes back.
    QMetaObject::invokeMethod(
        this,
        [this] {
          FCloseRequested = false;
          setEnabled(true);
          done(FCloseResult);
        },
        Qt::QueuedConnection);
  }
}

void TRLPreviewForm::StorageLeaseChanged(TRLGraphicStorage* Storage) {
  if (Storage == FStorage) UpdateStoreState();
}

void TRLPreviewForm::StorageDestroyed(TRLGraphicStorage* Storage) {
  if (Storage != FStorage) return;
  FStorage = nullptr;
  for (TRLPreviewView* V : FViews) V->SetStorage(nullptr);
  ThumbnailPanel->SetStorage(nullptr);
  FLastHit.reset();
  ResetMatchCount();
  UpdatePageControls();
  UpdateStoreState();
}

void TRLPreviewForm::done(int Result) {
  if (FClosing || FCloseRequested) return;
  if (FPreparing && !FClosedWhilePreparing) {
    // The preparation stops at its next page; the window closes now.
    FClosedWhilePreparing = true;
    if (FCancelPreparation) FCancelPreparation();
  }
  // A background save or print still going would leave a half-written file when
  // the program ends right after the preview: the window closes once the run
  // hands the store back (UpdateStoreState). Nothing waits here: this may run
  // inside any event handling, a foreground run's progress step among them.
  if (FStorage && FStorage->Leased()) {
    FCloseRequested = true;
    FCloseResult = Result;
    setEnabled(false);
    return;
  }
  FClosing = true;
  TRLPreviewState& S = PreviewState();
  S.WindowState = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
  FCountTimer->stop();
  QDialog::done(Result);
  FClosing = false;
}

void TRLPreviewForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Take the keyboard at once, also where no window manager hands it over.
  activateWindow();
  setFocus();
}

bool TRLPreviewForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == ToolBar) {
    if (Event->type() == QEvent::Resize) FitToolBar();
    return QDialog::eventFilter(Watched, Event);
  }
  for (int Pane = 0; Pane < 2; ++Pane) {
    if (Watched != FAreas[Pane]->viewport()) continue;
    if (Event->type() == QEvent::Resize && Pane == 0 && FZoomEntry >= zePageWidth) ApplyZoom();
    if (Event->type() == QEvent::MouseButtonPress) FActivePane = Pane;
    if (Event->type() == QEvent::Wheel) {
      FActivePane = Pane;
      if (WheelOnPane(Pane, static_cast<QWheelEvent*>(Event))) return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

bool TRLPreviewForm::WheelOnPane(int Pane, QWheelEvent* Event) {
  QScrollArea* A = FAreas[Pane];
  const int Delta = Event->angleDelta().y();
  if (Delta == 0) return false;
  if (Event->modifiers() & Qt::ControlModifier) {
    // Zoom about the pointer: the page point under it stays under it.
    FWheelRest += Delta;
    if (std::abs(FWheelRest) < kWheelNotch) return true;
    const bool In = FWheelRest > 0;
    FWheelRest = 0;
    const QPoint Pointer = Event->position().toPoint();
    TRLPreviewView* V = FViews[Pane];
    const QPointF Before = QPointF(V->mapFrom(A->viewport(), Pointer) - QPoint(TRLPreviewView::Margin, TRLPreviewView::Margin)) / V->Scale();
    if (In) ZoomIn(); else ZoomOut();
    const QPointF After = Before * V->Scale() + QPointF(TRLPreviewView::Margin, TRLPreviewView::Margin);
    A->horizontalScrollBar()->setValue(qRound(After.x() - Pointer.x()));
    A->verticalScrollBar()->setValue(qRound(After.y() - Pointer.y()));
    return true;
  }
  if (Event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) return false;  // sideways scrolling
  QScrollBar* Bar = A->verticalScrollBar();
  const bool AtEdge = Delta < 0 ? Bar->value() >= Bar->maximum() : Bar->value() <= Bar->minimum();
  if (!AtEdge) {
    FWheelRest = 0;
    return false;  // the view scrolls as usual
  }
  // At the page's edge the wheel goes on to the next (previous) page; a touch pad's
  // small steps add up to a whole notch first.
  if ((FWheelRest < 0) != (Delta < 0)) FWheelRest = 0;
  FWheelRest += Delta;
  if (std::abs(FWheelRest) < kWheelNotch) return true;
  FWheelRest = 0;
  ScrollOrTurn(Bar, Delta < 0 ? 1 : -1);
  return true;
}

bool TRLPreviewForm::ScrollOrTurn(QScrollBar* Bar, int Delta) {
  // Scrolls Bar by Delta; already at the end it scrolls to, the page turns: the
  // next page from its top, or the previous one from its bottom.
  if (Delta > 0 && Bar->value() >= Bar->maximum()) {
    if (FPageIndex >= PageCount() - 1) return false;
    NextPage();
    Bar->setValue(Bar->minimum());
    return true;
  }
  if (Delta < 0 && Bar->value() <= Bar->minimum()) {
    if (FPageIndex <= 0) return false;
    PriorPage();
    Bar->setValue(Bar->maximum());
    return true;
  }
  Bar->setValue(Bar->value() + Delta);
  return true;
}

void TRLPreviewForm::keyPressEvent(QKeyEvent* Event) {
  const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
  QScrollArea* A = ActiveArea();
  QScrollBar* H = A->horizontalScrollBar();
  QScrollBar* V = A->verticalScrollBar();
  switch (Event->key()) {
    case Qt::Key_Escape:
      // The find bar closes first, the window with the next Escape.
      if (FindBar->isVisible()) return CloseFindBar();
      reject();
      return;
    case Qt::Key_PageUp:
      if (Ctrl) V->setValue(V->minimum()); else PriorPage();
      return;
    case Qt::Key_PageDown:
      if (Ctrl) V->setValue(V->maximum()); else NextPage();
      return;
    case Qt::Key_Home:
      if (Ctrl) FirstPage(); else H->setValue(H->minimum());
      return;
    case Qt::Key_End:
      if (Ctrl) LastPage(); else H->setValue(H->maximum());
      return;
    case Qt::Key_Left: H->setValue(H->value() - (Ctrl ? H->pageStep() : kArrowStep)); return;
    case Qt::Key_Right: H->setValue(H->value() + (Ctrl ? H->pageStep() : kArrowStep)); return;
    case Qt::Key_Up: ScrollOrTurn(V, -(Ctrl ? V->pageStep() : kArrowStep)); return;
    case Qt::Key_Down: ScrollOrTurn(V, Ctrl ? V->pageStep() : kArrowStep); return;
    default: break;
  }
  // The actions' keys, also where the shortcut did not fire (a window that the
  // platform has not made active, as under a bare X server).
  const QKeySequence Pressed(QKeyCombination(Event->modifiers() & ~Qt::KeypadModifier, Qt::Key(Event->key())));
  for (QAction* Act : FKeyActions)
    if (Act->isEnabled() && Act->shortcuts().contains(Pressed)) {
      Act->trigger();
      return;
    }
  QDialog::keyPressEvent(Event);
}

void PreviewPages(TRLGraphicStorage* Storage, TRLReport* Prepared) {
  TRLPreviewForm Form(Storage);
  Form.SetReport(Prepared);
  Form.exec();
}

namespace {

// The pages of a preview's preparation, when its count is known before layout:
// laid out on the pipeline's workers and stored in order on this thread
// (TRLStoreRun), so the store is only ever touched here, between the window's
// events. Stored tells of new pages after each hand-in.
class TRLPreviewSink final : public TRLPageSink {
public:
  explicit TRLPreviewSink(std::function<void()> Stored) : FStored(std::move(Stored)) {}

  bool BeginPages(TRLGraphicStorage& Store, int PageCount) override {
    if (!FRun.BeginPages(Store, PageCount)) return false;
    FStore = &Store;
    Store.SetExpectedPageCount(PageCount);
    return true;
  }
  bool TakePage(std::unique_ptr<TRLGraphicSurface> Page, int PageNo) override {
    const bool More = FRun.TakePage(std::move(Page), PageNo);
    Heard();
    return More && !Stopped();
  }
  int LayoutSlots() const override { return FRun.LayoutSlots(); }
  bool TakeLayout(TRLPageMaker Make, int PageNo) override {
    const bool More = FRun.TakeLayout(std::move(Make), PageNo);
    Heard();
    return More && !Stopped();
  }
  void EndPages() override {
    FRun.EndPages();
    Heard();
  }
  bool Stopped() override { return FCanceled || FRun.Stopped(); }
  bool ShowsProgress() const override { return true; }

  bool Begun() const { return FStore != nullptr; }
  // The user's stop: the workers leave at their next page.
  void Cancel() {
    FCanceled = true;
    FRun.Cancel();
  }
  // Joins the workers; throws the run's own failure (a page that could not be made or stored).
  void Finish() {
    if (FStore) FStore->SetExpectedPageCount(-1);
    FRun.Finish();
  }

private:
  void Heard() {
    if (FStore && FStore->PageCount() != FSeen) {
      FSeen = FStore->PageCount();
      FStored();
    }
  }
  std::function<void()> FStored;
  TRLStoreRun FRun{-1};
  TRLGraphicStorage* FStore = nullptr;
  int FSeen = 0;
  bool FCanceled = false;
};

}  // namespace

bool PreviewReport(TRLReport& Report) {
  InstallWindows();  // the preparation's progress window, when there is one
  // A save of the table reads the rows again, and checks them against those
  // the pages are made from: the reading digests them, from its start.
  if (TQuery* Query = Report.DataSource; Query && !Query->KeepDigest) {
    Query->KeepDigest = true;
    if (Query->Active()) {
      Query->Close();
      Query->Open();
    }
  }
  if (Report.Batch) {
    if (!Report.Prepare()) return false;
    PreviewPages(Report.Storage(), &Report);
    return true;
  }
  std::unique_ptr<TRLPreviewForm> Form;
  TRLPreviewSink Sink([&] {
    if (!Form) {
      Form = std::make_unique<TRLPreviewForm>(Report.Storage());
      Form->SetReport(&Report);
      Form->BeginPreparation([&Sink, &Report] {
        Sink.Cancel();
        Report.Cancel();
      });
      Form->setWindowModality(Qt::ApplicationModal);
      Form->show();
      // Painted now rather than at the next row's turn for events.
      QCoreApplication::processEvents();
    }
    Form->PagesAdded();
  });
  TRLPageSink* const Before = Report.PageSink;
  Report.PageSink = &Sink;
  const bool Prepared = Report.Prepare();
  Report.PageSink = Before;
  std::string Failure;
  try {
    Sink.Finish();
  } catch (const ERLAbort&) {
  } catch (const std::exception& E) {
    Failure = E.what();
  }
  // A failure of the run itself (the report's own were told by Prepare).
  if (!Failure.empty() && Report.LastError().empty()) ShowErrorWindow(MessageText(Failure), false);
  if (!Form) {
    // The count was not known before layout (or nothing was made): today's order.
    if (!Prepared || !Failure.empty()) return false;
    PreviewPages(Report.Storage(), &Report);
    return true;
  }
  const bool Completed = Prepared && Failure.empty();
  Form->EndPreparation(Completed);
  if (!Completed) {
    // Closed by the user, the preview was shown; cancelled or failed, there is none.
    const bool Closed = Form->ClosedWhilePreparing() && !Form->PreparationCanceled() && Failure.empty() &&
                        Report.LastError().empty();
    Form->hide();
    return Closed;
  }
  if (Form->isVisible()) Form->exec();
  return true;
}

}  // namespace folha
