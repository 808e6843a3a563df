/*
 * Shows a store's pages in a dialog with one or two stacked scrolling panes, a tool bar and
 * keyboard commands. Page and zoom changes go through GoToPage and SetZoomEntry, which keep both
 * views and the controls in step. The dialog holds a reference on the store until it is destroyed,
 * unless StorageDestroyed reports the store gone first. Save and Print may leave a background run
 * reading the store; PollBackground then holds back the views and actions until BackgroundRunCount
 * falls to zero, and closing waits for that too.
 */
#include "report/RLPreview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

#include "filters/RLFilters.h"
#include "pages/RLConsts.h"
#include "report/RLFindDialog.h"
#include "report/RLPreviewTexts.h"
#include "report/RLPreviewView.h"
#include "report/RLPrintDialog.h"
#include "report/RLSaveDialog.h"

namespace folha {
namespace {

// Must stay in falling order: ZoomIn and ZoomOut scan it for the nearest step. An index here is
// also the combo box index and the zoom entry, so the combo items, this table and the ze constants
// have to agree.
constexpr int kPercents[] = {500, 200, 150, 100, 75, 50, 25, 10};
constexpr int kPercentCount = 8;
constexpr int kSeveralColumns = 3, kSeveralRows = 2;
constexpr int kArrowStep = 10;

}  // namespace

// One state for the whole process: done writes the window state into it and the next form's
// constructor reads it.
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

  // Comes before the zoom, split and page calls below, which set the combo box, the split action
  // and the page field made here.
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

  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(0, 0, 0, 0);
  Main->setSpacing(0);
  Main->addWidget(ToolBar);
  Main->addWidget(FSplitter, 1);

  FBackgroundTimer = new QTimer(this);
  FBackgroundTimer->setInterval(100);
  connect(FBackgroundTimer, &QTimer::timeout, this, &TRLPreviewForm::PollBackground);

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
  // No page has this index, so GoToPage sees a change even for page 0 and hands the page to both
  // views.
  FPageIndex = -1;
  GoToPage(0);
}

TRLPreviewForm::~TRLPreviewForm() {
  // The children outlive this part of the object; a focus change while they are
  // destroyed must not call back into it.
  for (QObject* Child : findChildren<QObject*>()) Child->disconnect(this);
  // The views live on until the base class destroys its children, so they let go of the store
  // before the reference that may be keeping it alive is dropped.
  for (TRLPreviewView* V : FViews) V->SetStorage(nullptr);
  if (FStorage) {
    TRLGraphicStorage* S = FStorage;
    // Cleared before the reference goes: a StorageDestroyed call arriving during RemoveReference
    // then finds no match and returns at once.
    FStorage = nullptr;
    S->RemoveReference(this);  // may free an owner-less store
  }
}

void TRLPreviewForm::BuildToolBar() {
  const TRLLocaleStrings& L = LocaleStrings();
  const TRLPreviewTexts& T = PreviewTexts();
  QStyle* St = style();
  ToolBar = new QToolBar;
  ToolBar->setFocusPolicy(Qt::NoFocus);
  // Slot may take nothing or a bool: triggered carries the checked state, which the checkable
  // split and edit actions use. Calling setChecked from code does not emit triggered, so SetSplit
  // and SetEditMode can update their action without being called again.
  auto Add = [&](QStyle::StandardPixmap Icon, const char* Text, auto Slot) {
    QAction* A = ToolBar->addAction(St->standardIcon(Icon), LS(Text));
    A->setToolTip(LS(Text));
    connect(A, &QAction::triggered, this, Slot);
    return A;
  };
  ActFirst = Add(QStyle::SP_MediaSkipBackward, T.FirstPage, [this] { FirstPage(); });
  ActPrior = Add(QStyle::SP_MediaSeekBackward, T.PriorPage, [this] { PriorPage(); });
  ActNext = Add(QStyle::SP_MediaSeekForward, T.NextPage, [this] { NextPage(); });
  ActLast = Add(QStyle::SP_MediaSkipForward, T.LastPage, [this] { LastPage(); });
  ToolBar->addSeparator();

  ToolBar->addWidget(new QLabel(LS(L.LocalizePageWord) + QLatin1Char(' ')));
  PageEdit = new QLineEdit;
  PageEdit->setObjectName(QStringLiteral("PageEdit"));
  PageEdit->setValidator(new QIntValidator(-999999, 999999, PageEdit));
  PageEdit->setMaximumWidth(60);
  PageEdit->setAlignment(Qt::AlignRight);
  ToolBar->addWidget(PageEdit);
  connect(PageEdit, &QLineEdit::returnPressed, this, [this] {
    bool Ok = false;
    const int Number = PageEdit->text().toInt(&Ok);
    // PageNumber() - FPageIndex is the number of the first page. In a report that starts at 5,
    // typing 7 gives index 2. GoToPage clamps numbers outside the report to its first or last
    // page.
    if (Ok) GoToPage(Number - (PageNumber() - FPageIndex));
    UpdatePageControls();
    // Gives the arrow and page keys back to the window. The field also stops protecting its typed
    // text, so editingFinished replaces a number that was clamped with that of the page shown.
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
  ToolBar->addWidget(ZoomCombo);
  // activated fires for the user's choice only, so the setCurrentIndex in SetZoomEntry does not
  // come back here.
  connect(ZoomCombo, &QComboBox::activated, this, [this](int I) {
    SetZoomEntry(I);
    setFocus();
  });
  ActZoomIn = Add(QStyle::SP_ArrowUp, T.ZoomIn, [this] { ZoomIn(); });
  ActZoomOut = Add(QStyle::SP_ArrowDown, T.ZoomOut, [this] { ZoomOut(); });
  ActSplit = Add(QStyle::SP_TitleBarShadeButton, T.SplitView, [this](bool On) { SetSplit(On); });
  ActSplit->setCheckable(true);
  ToolBar->addSeparator();
  ActPrinterSetup = Add(QStyle::SP_FileDialogDetailedView, T.PrinterSetup, [this] { PrinterSetup(); });
  ActPrint = Add(QStyle::SP_DialogApplyButton, L.LocalizePrint, [this] { Print(); });
  ActSave = Add(QStyle::SP_DialogSaveButton, L.LocalizeSave, [this] { Save(); });
  ActSend = Add(QStyle::SP_ArrowRight, T.Send, [] {});
  ActSend->setEnabled(false);  // this program sends nothing
  ActEdit = Add(QStyle::SP_FileDialogContentsView, T.Edit, [this](bool On) { SetEditMode(On); });
  ActEdit->setCheckable(true);
  ActFind = Add(QStyle::SP_FileDialogContentsView, T.Find, [this] { ShowFindDialog(false); });
  ToolBar->addSeparator();
  ActClose = Add(QStyle::SP_DialogCloseButton, L.LocalizeClose, [this] { reject(); });
  // Runs after the last action is added, since addAction creates the tool buttons. A button that
  // took the focus would draw the navigation keys away from the window.
  for (QWidget* W : ToolBar->findChildren<QWidget*>())
    if (W != PageEdit && W != ZoomCombo) W->setFocusPolicy(Qt::NoFocus);
}

int TRLPreviewForm::PageCount() const { return FStorage ? FStorage->PageCount() : 0; }

// The number shown to the user, as opposed to the 0-based FPageIndex. Counting starts at 1 unless
// the store has a FirstPageNumber macro: with a first number of 5, index 2 is page 7.
int TRLPreviewForm::PageNumber() const {
  int First = 1;
  std::string Value;
  if (FStorage && FStorage->Macros().Find("FirstPageNumber", Value)) First = FStorage->FirstPageNumber();
  return First + FPageIndex;
}

// Clamps Index to the existing pages; without a store or pages it becomes 0. Views, selections and
// vertical scroll positions are reset only when the page really changes, so going to the current
// page keeps the place on it.
void TRLPreviewForm::GoToPage(int Index) {
  Index = std::clamp(Index, 0, std::max(0, PageCount() - 1));
  if (Index != FPageIndex) {
    FPageIndex = Index;
    for (TRLPreviewView* V : FViews) {
      V->SetPage(Index);
      V->ClearSelection();
    }
    for (QScrollArea* A : FAreas) A->verticalScrollBar()->setValue(0);
  }
  UpdatePageControls();
}

void TRLPreviewForm::UpdatePageControls() {
  // Text being typed is left alone while the field has the focus, unless it is empty.
  if (!PageEdit->hasFocus() || PageEdit->text().isEmpty()) PageEdit->setText(QString::number(PageNumber()));
  PageCountLabel->setText(QLatin1Char(' ') + LS(LocaleStrings().LocalizeOfWord) + QLatin1Char(' ') +
                          QString::number(PageCount()) + QLatin1Char(' '));
  // With no pages the count is 0 and the index 0, so 0 < -1 is false and all four actions are
  // disabled.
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

// Works out scale and grid from the first pane and applies them to both. Has to run again whenever
// that pane's size changes under a fitted zoom, which eventFilter sees to.
void TRLPreviewForm::ApplyZoom() {
  const QSize Page = FViews[0]->PageSize();
  // The viewport's size as if no scroll bars were shown, so a bar that comes or goes with the new
  // scale does not change the result and start another round.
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
      // A row of 3 pages has 4 margins and a column of 2 has 3. With a 1000 x 700 viewport, a
      // margin of 10 and pages of 800 x 1100, the width allows 960 / 2400 = 0.40 and the height
      // 670 / 2200 = 0.30; the smaller one fits both ways.
      S = std::min(double(Port.width() - (Cols + 1) * M) / (Cols * Page.width()),
                   double(Port.height() - (Rows + 1) * M) / (Rows * Page.height()));
      break;
    default: S = kPercents[FZoomEntry] / 100.0;
  }
  // In a very small window the margins can exceed the viewport and make the fitted scale zero or
  // negative.
  S = std::max(S, 0.02);
  for (TRLPreviewView* V : FViews) {
    V->SetGrid(Cols, Rows);
    V->SetScale(S);
  }
}

void TRLPreviewForm::ZoomIn() {
  // The next larger percentage of the list, also from a fitted zoom.
  const double S = Scale() * 100;
  // Scans from the smallest step up. From a fitted 62 % it passes 10, 25 and 50 and takes 75. The
  // half point of tolerance keeps rounding in the scale from choosing the current step again; at
  // 500 % nothing is larger and the zoom stays.
  for (int I = kPercentCount - 1; I >= 0; --I)
    if (kPercents[I] > S + 0.5) return SetZoomEntry(I);
}

void TRLPreviewForm::ZoomOut() {
  const double S = Scale() * 100;
  // The mirror of ZoomIn, from the largest step down: a fitted 62 % goes to 50, and 10 % stays.
  for (int I = 0; I < kPercentCount; ++I)
    if (kPercents[I] < S - 0.5) return SetZoomEntry(I);
}

void TRLPreviewForm::SetSplit(bool On) {
  FSplit = On;
  ActSplit->setChecked(On);
  FAreas[1]->setVisible(On);
  // The second pane is hidden now, so the first one takes over as the active pane.
  if (!On) FActivePane = 0;
  // These are weights, not pixels: the splitter shares out its real height in proportion, giving
  // two equal halves.
  if (On) FSplitter->setSizes({1, 1});
}

void TRLPreviewForm::SetEditMode(bool On) {
  ActEdit->setChecked(On);
  for (TRLPreviewView* V : FViews) V->SetEditMode(On);
}

// The pane the keyboard scrolls: the one last clicked or wheeled in while split, otherwise the
// first.
QScrollArea* TRLPreviewForm::ActiveArea() const { return FAreas[FSplit ? FActivePane : 0]; }

bool TRLPreviewForm::FindNext(const QString& Text, bool CaseSensitive) {
  if (BackgroundRunCount() > 0) return false;  // the store is being read elsewhere
  // Continues after the last hit only while its page is still shown. Once the user has moved to
  // another page, the search starts at that page's first object.
  const bool SameView = FLastHit && FLastHit->PageIndex == FPageIndex;
  const auto Hit = FindTextInPages(FStorage, Text, CaseSensitive, FPageIndex,
                                   SameView ? FLastHit->ObjectIndex : -1);
  if (FindDialog) FindDialog->SetNotFound(!Hit);
  FLastHit = Hit;
  for (TRLPreviewView* V : FViews) V->ClearHighlight();
  if (!Hit) return false;
  // Has to precede ensureVisible, because a page change scrolls back to the top. The hit is
  // highlighted and scrolled to in the first pane only, though both panes change page.
  GoToPage(Hit->PageIndex);
  FViews[0]->SetHighlight(Hit->PageIndex, Hit->Bounds);
  const QRect R = FViews[0]->MapRect(Hit->PageIndex, Hit->Bounds);
  // The margins count from the centre of the hit, so half its size plus 50 shows all of it with 50
  // pixels to spare: a hit 200 wide asks for 150 on either side.
  FAreas[0]->ensureVisible(R.center().x(), R.center().y(), R.width() / 2 + 50, R.height() / 2 + 50);
  return true;
}

// The dialog is created on first use and then kept, so its text and case setting survive hiding.
// With RepeatSearch the search runs at once, unless there is no text yet.
void TRLPreviewForm::ShowFindDialog(bool RepeatSearch) {
  if (!FindDialog) {
    FindDialog = new TRLFindDialog(this);
    connect(FindDialog, &TRLFindDialog::FindNext, this,
            [this] { FindNext(FindDialog->Text(), FindDialog->CaseSensitive()); });
  }
  FindDialog->show();
  FindDialog->raise();
  FindDialog->activateWindow();
  FindDialog->TextEdit->setFocus();
  if (RepeatSearch && !FindDialog->Text().isEmpty()) FindNext(FindDialog->Text(), FindDialog->CaseSensitive());
}

void TRLPreviewForm::Save() {
  if (!FStorage || BackgroundRunCount() > 0) return;
  ExecuteSave(FStorage, this);
  // The save dialog may have started a background run; this disables the actions straight away and
  // starts the timer that enables them again.
  PollBackground();
}

void TRLPreviewForm::Print() {
  if (!FStorage || BackgroundRunCount() > 0) return;
  ExecutePrintDialog(FStorage, this);
  PollBackground();
}

void TRLPreviewForm::PrinterSetup() { ExecutePrinterSetup(this); }

void TRLPreviewForm::PollBackground() {
  // A background run reads the store on its own thread; the store is not shared
  // safely, so until it ends the preview shows what it has cached and starts no
  // other run over the store.
  const bool Busy = BackgroundRunCount() > 0;
  for (TRLPreviewView* V : FViews) V->SetStoreBusy(Busy);
  ActSave->setEnabled(!Busy && FStorage);
  ActPrint->setEnabled(!Busy && FStorage);
  ActFind->setEnabled(!Busy && FStorage);
  // Each tick comes back here; the first one that finds no run left enables the actions and stops
  // the timer.
  if (Busy && !FBackgroundTimer->isActive()) FBackgroundTimer->start();
  if (!Busy) FBackgroundTimer->stop();
}

// Forgets the store without calling RemoveReference, and the destructor then skips it as well. The
// last hit goes too, since its indexes belong to that store.
void TRLPreviewForm::StorageDestroyed(TRLGraphicStorage* Storage) {
  if (Storage != FStorage) return;
  FStorage = nullptr;
  for (TRLPreviewView* V : FViews) V->SetStorage(nullptr);
  FLastHit.reset();
  UpdatePageControls();
  PollBackground();
}

// Escape, the close action and the window's close button all arrive here through reject. FClosing
// turns away a second request made before the first has finished, and is cleared at the end so the
// form can be shown and closed again.
void TRLPreviewForm::done(int Result) {
  if (FClosing) return;
  FClosing = true;
  // A background save or print still going would leave a half-written file when
  // the program ends right after the preview.
  if (BackgroundRunCount() > 0) {
    setEnabled(false);
    WaitForBackgroundRuns();
    setEnabled(true);
  }
  TRLPreviewState& S = PreviewState();
  // The mask drops the minimized state, so the next preview does not open minimized.
  S.WindowState = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
  if (FindDialog) FindDialog->hide();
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
  for (int Pane = 0; Pane < 2; ++Pane) {
    if (Watched != FAreas[Pane]->viewport()) continue;
    // Only the fitted zooms depend on the window's size, and they are the entries from zePageWidth
    // on. The first pane alone counts, as ApplyZoom measures that one.
    if (Event->type() == QEvent::Resize && Pane == 0 && FZoomEntry >= zePageWidth) ApplyZoom();
    if (Event->type() == QEvent::MouseButtonPress) FActivePane = Pane;
    if (Event->type() == QEvent::Wheel) FActivePane = Pane;
  }
  return QDialog::eventFilter(Watched, Event);
}

// The scroll areas refuse the focus, so navigation keys reach the window. Ctrl swaps the reach of
// a key: PageUp and PageDown change page but with Ctrl go to the top or bottom of this one, while
// Home and End scroll sideways but with Ctrl go to the first or last page. Arrows move 10 pixels,
// or a viewport's length with Ctrl; the scroll bars clamp values beyond their range.
void TRLPreviewForm::keyPressEvent(QKeyEvent* Event) {
  const bool Ctrl = Event->modifiers() & Qt::ControlModifier;
  QScrollArea* A = ActiveArea();
  QScrollBar* H = A->horizontalScrollBar();
  QScrollBar* V = A->verticalScrollBar();
  switch (Event->key()) {
    case Qt::Key_Escape: reject(); return;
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
    case Qt::Key_Up: V->setValue(V->value() - (Ctrl ? V->pageStep() : kArrowStep)); return;
    case Qt::Key_Down: V->setValue(V->value() + (Ctrl ? V->pageStep() : kArrowStep)); return;
    case Qt::Key_F:
      if (Ctrl) return ShowFindDialog(false);
      break;
    case Qt::Key_F3: return ShowFindDialog(true);
    default: break;
  }
  QDialog::keyPressEvent(Event);
}

// Blocks until the preview is closed. The form is a local object, so its reference on the store is
// released before this returns.
void PreviewPages(TRLGraphicStorage* Storage) {
  TRLPreviewForm Form(Storage);
  Form.exec();
}

}  // namespace folha
