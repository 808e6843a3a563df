// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The progress window of report preparation: the language's caption, one line
// ("Aguarde...", then "Página N"), a progress bar and a cancel button.
#include <QDialog>
#include <functional>

#include "filters/RLWindowHooks.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace folha {

class TfrmRLReportProgress : public QDialog, public TRLProgressWindow {
  Q_OBJECT
public:
  explicit TfrmRLReportProgress(QWidget* Parent = nullptr);
  ~TfrmRLReportProgress() override;

  void SetMax(int Max) override;
  void SetPosition(int Position) override;
  void StepProgress() override;        // bar + 1
  void SetPage(int PageNo) override;   // the line becomes "<page word> N"

  QLabel* Line() const { return FLine; }
  QProgressBar* ProgressBar() const { return FBar; }
  QPushButton* CancelButton() const { return FCancelButton; }

  // Fired by the cancel button and by closing the window.
  std::function<void()> OnCancel;

protected:
  void reject() override;

private:
  QLabel* FLine;
  QProgressBar* FBar;
  QPushButton* FCancelButton;
  int FLastPage = -1;
};

}  // namespace folha
