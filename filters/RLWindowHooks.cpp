// SPDX-License-Identifier: GPL-3.0-or-later
#include "filters/RLWindowHooks.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>

namespace folha {
namespace {
TRLWindowHooks& Hooks() {
  static TRLWindowHooks H;
  return H;
}

std::atomic<bool> GTerminating{false};

// QCoreApplication::quit() reaches the application as a Quit event, long before
// aboutToQuit (which fires only once the outermost exec() has returned, i.e.
// after a foreground run inside it has ended). Seeing the event lets the next
// progress step abort the run.
class TQuitWatcher : public QObject {
public:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == QCoreApplication::instance() && Event->type() == QEvent::Quit) GTerminating = true;
    return false;
  }
};
}  // namespace

bool ApplicationTerminating() { return GTerminating; }
void SetApplicationTerminating(bool Value) { GTerminating = Value; }

void WatchForQuit() {
  static QCoreApplication* Watched = nullptr;
  QCoreApplication* App = QCoreApplication::instance();
  if (!App || Watched == App) return;
  Watched = App;
  auto* Watcher = new TQuitWatcher;
  Watcher->setParent(App);
  App->installEventFilter(Watcher);
  QObject::connect(App, &QCoreApplication::aboutToQuit, Watcher, [] { GTerminating = true; });
}

void SetWindowHooks(TRLWindowHooks H) { Hooks() = std::move(H); }
const TRLWindowHooks& WindowHooks() { return Hooks(); }

bool WindowsAvailable() { return Hooks().Available && Hooks().Available(); }

std::unique_ptr<TRLProgressWindow> NewProgressWindow(TRLProgressKind Kind, std::function<void()> OnCancel) {
  if (!WindowsAvailable() || !Hooks().NewProgress) return nullptr;
  return Hooks().NewProgress(Kind, std::move(OnCancel));
}

bool ShowErrorWindow(const QString& Message, bool Critical) {
  return WindowsAvailable() && Hooks().ShowError && Hooks().ShowError(Message, Critical);
}

}  // namespace folha
