// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the engine and the writers ask of windows, without knowing any: a
// progress window for a run and a box for an error. The window library
// (widgets/, InstallWindows) fills the hooks in; a program without it, such
// as a batch export, has none and shows nothing, so no widget is ever made.
#include <QString>
#include <functional>
#include <memory>

namespace folha {

// A progress window shown on the main thread; its cancel button calls the
// OnCancel it was made with.
class TRLProgressWindow {
public:
  virtual ~TRLProgressWindow() = default;
  virtual void SetMax(int Max) = 0;
  virtual void SetPosition(int Position) = 0;
  // One step further. A run's own window may let the application handle its
  // events here (its cancel button), and throw ERLAbort once it is quitting.
  virtual void StepProgress() = 0;
  // The page being made (a report's preparation shows it).
  virtual void SetPage(int PageNo) { (void)PageNo; }
};

enum class TRLProgressKind { Preparing, Saving, Printing };

struct TRLWindowHooks {
  // Whether windows can be shown now (a widget application runs).
  std::function<bool()> Available;
  // A progress window, shown; nullptr where none can be shown.
  std::function<std::unique_ptr<TRLProgressWindow>(TRLProgressKind Kind, std::function<void()> OnCancel)> NewProgress;
  // A modal box with the application's title, Message and "OK", with the
  // critical icon or none; false where none can be shown.
  std::function<bool(const QString& Message, bool Critical)> ShowError;
};

// Replaces the hooks (the window library installs them); empty hooks: no windows.
void SetWindowHooks(TRLWindowHooks Hooks);
const TRLWindowHooks& WindowHooks();
// Whether the hooks are installed and windows can be shown now.
bool WindowsAvailable();
// A progress window of Kind, or nullptr where there are no windows.
std::unique_ptr<TRLProgressWindow> NewProgressWindow(TRLProgressKind Kind, std::function<void()> OnCancel);
// True once the application has been asked to quit (a Quit event reached it or
// aboutToQuit fired): a run then ends at its next page. Watching starts with
// WatchForQuit (the first progress window calls it).
bool ApplicationTerminating();
void WatchForQuit();
// Tests that quit an event loop and go on reset the flag with this.
void SetApplicationTerminating(bool Value);
// Shows Message in the error box; false where there are no windows.
bool ShowErrorWindow(const QString& Message, bool Critical);

}  // namespace folha
