// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The modal preview window over a page store, with its tool bar, keys, find bar,
// thumbnail panel, status line and the window state kept from one preview to the
// next.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "pages/RLPageStore.h"
#include "widgets/RLFindBar.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QWheelEvent;

namespace folha {

class TRLPreviewView;
class TRLReport;
class TRLThumbnailPanel;

// Shows the pages of Storage in the modal, maximized preview and returns when it
// is closed. Closed while a background run reads the store, the window closes
// when that run has ended (the progress window's cancel ends it sooner).
// Prepared, when given, is the report that made them: a save of its table
// writes its rows (ExecuteSave).
void PreviewPages(TRLGraphicStorage* Storage, TRLReport* Prepared = nullptr);
// Prepares Report and shows its pages (PreviewPages); false when Prepare
// returned false (no window then). When the page count is known before
// layout, the window opens as soon as the first page is made and the rest are
// laid out behind it on the pipeline's workers, the preparation's progress
// and cancel in its status line; a cancel there ends as the progress window's
// does (no preview, false), closing the window stops the preparation (true).
// Otherwise the progress window, then the preview.
bool PreviewReport(TRLReport& Report);

// Zoom list entries, in list order.
enum TRLZoomEntry {
  zeZoom500, zeZoom200, zeZoom150, zeZoom100, zeZoom75, zeZoom50, zeZoom25, zeZoom10,
  zePageWidth, zeWholePage, zeSeveralPages
};

// What a closed preview leaves for the next one in the process.
struct TRLPreviewState {
  Qt::WindowStates WindowState = Qt::WindowMaximized;
};
TRLPreviewState& PreviewState();

class TRLPreviewForm : public QDialog, public TRLStorageUser {
  Q_OBJECT
public:
  // Registers with Storage for the window's life; starts in PreviewState().
  explicit TRLPreviewForm(TRLGraphicStorage* Storage, QWidget* Parent = nullptr);
  ~TRLPreviewForm() override;

  TRLGraphicStorage* Storage() const { return FStorage; }
  // The report that made the pages, when there is one (PreviewPages).
  void SetReport(TRLReport* Report) { FReport = Report; }
  int PageIndex() const { return FPageIndex; }  // 0-based
  int PageCount() const;
  int PageNumber() const;  // as shown: FirstPageNumber + index
  void GoToPage(int Index);
  void FirstPage() { GoToPage(0); }
  void PriorPage() { GoToPage(FPageIndex - 1); }
  void NextPage() { GoToPage(FPageIndex + 1); }
  void LastPage() { GoToPage(PageCount() - 1); }

  void SetZoomEntry(int Entry);
  int ZoomEntry() const { return FZoomEntry; }
  double Scale() const;
  void ZoomIn();
  void ZoomOut();
  void SetSplit(bool On);
  bool Split() const { return FSplit; }
  void SetEditMode(bool On);

  // Finds the next (previous) occurrence after (before) the last hit; shows its
  // page, marks every match on the pages shown and outlines this one.
  bool FindNext(const QString& Text, bool CaseSensitive);
  bool FindPrevious(const QString& Text, bool CaseSensitive);
  // Opens the find bar; with RepeatSearch and a text in it, searches on.
  void ShowFindBar(bool RepeatSearch, bool Backward = false);
  void CloseFindBar();
  const std::optional<TRLFindHit>& LastHit() const { return FLastHit; }
  // Counting every match of the current search runs a few pages at a time from
  // an idle timer; true once the total is known.
  bool MatchesCounted() const;
  int MatchTotal() const { return FMatchTotal; }
  // Counts what is left at once (tests, and a caller that cannot wait).
  void FinishCounting();

  void SetThumbnails(bool On);
  bool Thumbnails() const;

  // The status line at the bottom of the window (where a save tells where its
  // file went). TimeoutMs 0 keeps the message until the next one.
  void ShowStatusMessage(const QString& Text, int TimeoutMs = 0);

  // The save and print dialogs; a save that went through says in the status
  // line where its file went.
  void Save();
  void Print();
  void PrinterSetup();

  // The report is still being prepared behind the window, its expected page
  // count in the store: the status line shows the progress and a cancel
  // button, pages not made yet show as coming, and save, print and find wait
  // for the end (the last one asked for runs then). Cancel stops the
  // preparation: the button calls it, and so does closing the window.
  void BeginPreparation(std::function<void()> Cancel);
  // More pages were made.
  void PagesAdded();
  // The preparation ended; Completed: with every page (an action asked for
  // meanwhile runs now).
  void EndPreparation(bool Completed);
  bool Preparing() const { return FPreparing; }
  // Whether the status line's cancel button stopped it, or closing the window.
  bool PreparationCanceled() const { return FPreparationCanceled; }
  bool ClosedWhilePreparing() const { return FClosedWhilePreparing; }

  void StorageDestroyed(TRLGraphicStorage* Storage) override;
  void StorageLeaseChanged(TRLGraphicStorage* Storage) override;
  void done(int Result) override;

  // The view that shows the current page (the upper one in split view) and the
  // lower one of split view.
  TRLPreviewView* View() const { return FViews[0]; }
  TRLPreviewView* SplitViewPane() const { return FViews[1]; }
  QScrollArea* ScrollArea(int Pane) const { return FAreas[Pane]; }

  QToolBar* ToolBar;
  QToolBar* CloseBar;  // beside the tool bar, so Close never goes into its overflow
  QAction *ActFirst, *ActPrior, *ActNext, *ActLast, *ActZoomIn, *ActZoomOut, *ActSplit,
      *ActThumbnails, *ActPrinterSetup, *ActPrint, *ActSave, *ActSend, *ActClose, *ActEdit,
      *ActFind;
  // Reached by key only.
  QAction *ActActualSize, *ActFindNext, *ActFindPrevious;
  QLineEdit* PageEdit;
  QLabel* PageCountLabel;
  QComboBox* ZoomCombo;
  TRLFindBar* FindBar;
  TRLThumbnailPanel* ThumbnailPanel;
  QStatusBar* StatusBar;
  // The preparation's part of the status line, shown while it goes (made by
  // BeginPreparation).
  QLabel* PreparationLabel = nullptr;
  QProgressBar* PreparationBar = nullptr;
  QPushButton* PreparationCancel = nullptr;

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildToolBar();
  void SetMainActionWords(bool On);
  void FitToolBar();
  void UpdatePageControls();
  void ApplyZoom();
  // The store's lease began or ended: what the window offers follows it.
  void UpdateStoreState();
  // Whether the store's pages may be read here now (no background run holds it).
  bool StoreReadable() const { return FStorage && !FStorage->Leased(); }
  QScrollArea* ActiveArea() const;
  bool Find(const QString& Text, bool CaseSensitive, bool Backward);
  void UpdateMatchMarks();
  void UpdateMatchCount();
  void ResetMatchCount();
  void CountSomePages(int BudgetMs);
  bool ScrollOrTurn(QScrollBar* Bar, int Delta);
  bool WheelOnPane(int Pane, QWheelEvent* Event);

  TRLGraphicStorage* FStorage;
  TRLReport* FReport = nullptr;
  int FPageIndex = 0;
  int FZoomEntry = zeZoom100;
  bool FSplit = false;
  bool FClosing = false;
  // Closing was asked for while a background run held the store: the window
  // closes with FCloseResult when the run hands the store back.
  bool FCloseRequested = false;
  int FCloseResult = 0;
  int FActivePane = 0;
  TRLPreviewView* FViews[2];
  QScrollArea* FAreas[2];
  QSplitter* FSplitter;
  QSplitter* FSideSplitter;
  std::optional<TRLFindHit> FLastHit;
  // The search the count belongs to, each page's matches (-1: not counted yet),
  // the next page to count and the total once every page is counted.
  QString FCountText;
  bool FCountCase = false;
  std::vector<int> FPageMatches;
  int FCountNext = 0;
  int FMatchTotal = -1;
  QTimer* FCountTimer;
  bool FMainActionWords = true;
  int FToolBarWidthWithWords = -1;
  int FWheelRest = 0;  // wheel turn at a page edge not yet spent on a page turn
  std::vector<QAction*> FKeyActions;
  // The preparation behind the window, and the action waiting for its end.
  enum class TAwaited { None, Save, Print, FindNext, FindPrevious };
  void Await(TAwaited Action, const char* Name);
  bool FPreparing = false;
  bool FPreparationCanceled = false;
  bool FClosedWhilePreparing = false;
  std::function<void()> FCancelPreparation;
  int FPagesMade = 0;
  TAwaited FAwaited = TAwaited::None;
};

}  // namespace folha
