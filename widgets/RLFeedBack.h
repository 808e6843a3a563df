// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Progress window of a filter run: one progress bar and a cancel button.
// Lives on the main thread. A foreground run steps it; a background run's page
// count is shown in it by a timer of the main thread (see RLFilters.cpp), so the
// worker never waits for this window.
#include <QDialog>
#include <functional>

#include "filters/RLWindowHooks.h"

class QProgressBar;
class QPushButton;

namespace folha {

class TfrmRLFeedBack : public QDialog, public TRLProgressWindow {
  Q_OBJECT
public:
  explicit TfrmRLFeedBack(const QString& Caption, QWidget* Parent = nullptr);
  ~TfrmRLFeedBack() override;

  void SetMax(int Max) override;
  void SetPosition(int Position) override;
  // Advances the bar by one and lets the application handle pending events, so
  // the cancel button works during a run on the main thread. Throws ERLAbort
  // when the application has been asked to quit.
  void StepProgress() override;

  QProgressBar* ProgressBar() const { return FProgressBar; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // Fired by the cancel button (and by closing the window).
  std::function<void()> OnCancel;

protected:
  void reject() override;

private:
  QProgressBar* FProgressBar;
  QPushButton* FCancelButton;
};

}  // namespace folha
