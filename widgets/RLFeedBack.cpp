// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/RLFeedBack.h"

#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>

#include "pages/RLConsts.h"
#include "pages/RLError.h"

namespace folha {
namespace {

std::atomic<bool> GTerminating{false};

// QCoreApplication::quit() reaches the application as a Quit event, long before
// aboutToQuit (which fires only once the outermost exec() has returned, i.e.
// after a foreground run inside it has ended). Seeing the event lets the next
// progress step abort the run.
class TQuitWatcher : public QObject {
public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == QCoreApplication::instance() && Event->type() == QEvent::Quit)
      GTerminating = true;
    return false;
  }
};

void EnsureQuitWatcher() {
  static QCoreApplication* Watched = nullptr;
  QCoreApplication* App = QCoreApplication::instance();
  if (!App || Watched == App) return;
  Watched = App;
  auto* Watcher = new TQuitWatcher;
  Watcher->setParent(App);
  App->installEventFilter(Watcher);
  QObject::connect(App, &QCoreApplication::aboutToQuit, Watcher, [] { GTerminating = true; });
}

}  // namespace

bool ApplicationTerminating() { return GTerminating; }
void SetApplicationTerminating(bool Value) { GTerminating = Value; }

TfrmRLFeedBack::TfrmRLFeedBack(const QString& Caption, QWidget* Parent) : QDialog(Parent) {
  EnsureQuitWatcher();
  setWindowTitle(Caption);
  setModal(false);
  auto* Layout = new QVBoxLayout(this);
  FProgressBar = new QProgressBar(this);
  FProgressBar->setMinimum(0);
  FProgressBar->setValue(0);
  FCancelButton = new QPushButton(LS(LocaleStrings().LocalizeCancel), this);
  Layout->addWidget(FProgressBar);
  Layout->addWidget(FCancelButton, 0, Qt::AlignHCenter);
  connect(FCancelButton, &QPushButton::clicked, this, [this] {
    if (OnCancel) OnCancel();
  });
  resize(320, sizeHint().height());
}

TfrmRLFeedBack::~TfrmRLFeedBack() = default;

void TfrmRLFeedBack::SetMax(int Max) { FProgressBar->setMaximum(Max); }
void TfrmRLFeedBack::SetPosition(int Position) { FProgressBar->setValue(Position); }

void TfrmRLFeedBack::StepProgress() {
  FProgressBar->setValue(FProgressBar->value() + 1);
  QCoreApplication::processEvents();
  if (GTerminating) throw ERLAbort();
}

void TfrmRLFeedBack::reject() {
  // Closing the window (Escape, the window's close box, or the application
  // closing its windows on quit) cancels the run; hiding lets the close go
  // through, so a quit is not held up by this window.
  if (OnCancel) OnCancel();
  QDialog::reject();
}

}  // namespace folha
