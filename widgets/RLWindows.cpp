// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLWindows.h"

#include <QApplication>
#include <QMessageBox>

#include "filters/RLWindowHooks.h"
#include "pages/RLConsts.h"
#include "widgets/RLFeedBack.h"
#include "widgets/RLReportProgress.h"

namespace folha {

// Gives the engine a set of callbacks through which it opens progress windows and error boxes
// without knowing the widget classes. A filled Available hook marks the set as installed, which is
// what the early return tests.
void InstallWindows() {
  if (WindowHooks().Available) return;
  TRLWindowHooks H;
  // Evaluated at each call, not at installation, so the hooks may be installed before the
  // application object exists; a console application fails the cast.
  H.Available = [] { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; };
  H.NewProgress = [](TRLProgressKind Kind, std::function<void()> OnCancel) -> std::unique_ptr<TRLProgressWindow> {
    const TRLLocaleStrings& L = LocaleStrings();
    if (Kind == TRLProgressKind::Preparing) {
      auto W = std::make_unique<TfrmRLReportProgress>();
      W->OnCancel = std::move(OnCancel);
      W->show();
      return W;
    }
    auto W = std::make_unique<TfrmRLFeedBack>(
        LS(Kind == TRLProgressKind::Printing ? L.LocalizePrintingInProgress : L.LocalizeSavingReport));
    W->OnCancel = std::move(OnCancel);
    W->show();
    W->activateWindow();
    return W;
  };
  H.ShowError = [](const QString& Message, bool Critical) {
    QMessageBox Box(Critical ? QMessageBox::Critical : QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(),
                    Message, QMessageBox::Ok);
    Box.exec();
    return true;
  };
  SetWindowHooks(std::move(H));
}

}  // namespace folha
