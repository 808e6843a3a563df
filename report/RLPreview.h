#pragma once
// The modal preview window over a page store, with its tool bar, keys, find
// dialog and the window state kept from one preview to the next.
#include <QDialog>
#include <QString>
#include <optional>

#include "pages/RLMetaFile.h"
#include "report/RLFindDialog.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolBar;

namespace folha {

class TRLPreviewView;
class TRLFindDialog;

// Shows the pages of Storage in the modal, maximized preview and returns when it
// is closed (after any background run still going has ended).
void PreviewPages(TRLGraphicStorage* Storage);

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

  // Finds the next occurrence after the last hit; shows its page and outlines it.
  bool FindNext(const QString& Text, bool CaseSensitive);
  void ShowFindDialog(bool RepeatSearch);
  const std::optional<TRLFindHit>& LastHit() const { return FLastHit; }

  void Save();
  void Print();
  void PrinterSetup();

  void StorageDestroyed(TRLGraphicStorage* Storage) override;
  void done(int Result) override;

  // The view that shows the current page (the upper one in split view) and the
  // lower one of split view.
  TRLPreviewView* View() const { return FViews[0]; }
  TRLPreviewView* SplitViewPane() const { return FViews[1]; }
  QScrollArea* ScrollArea(int Pane) const { return FAreas[Pane]; }

  QToolBar* ToolBar;
  QAction *ActFirst, *ActPrior, *ActNext, *ActLast, *ActZoomIn, *ActZoomOut, *ActSplit,
      *ActPrinterSetup, *ActPrint, *ActSave, *ActSend, *ActClose, *ActEdit, *ActFind;
  QLineEdit* PageEdit;
  QLabel* PageCountLabel;
  QComboBox* ZoomCombo;
  TRLFindDialog* FindDialog = nullptr;

protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void BuildToolBar();
  void UpdatePageControls();
  void ApplyZoom();
  void PollBackground();
  QScrollArea* ActiveArea() const;

  TRLGraphicStorage* FStorage;
  int FPageIndex = 0;
  int FZoomEntry = zeZoom100;
  bool FSplit = false;
  bool FClosing = false;
  int FActivePane = 0;
  TRLPreviewView* FViews[2];
  QScrollArea* FAreas[2];
  QSplitter* FSplitter;
  QTimer* FBackgroundTimer;
  std::optional<TRLFindHit> FLastHit;
};

}  // namespace folha
