// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The worker thread of a background filter run. It frees itself (on the main
// thread) when its run has ended; an error of the run is kept and reported there.
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "filters/RLFilters.h"
#include "pages/RLPageStore.h"

class QTimer;

namespace folha {

class TRLCustomFilter;

class TFilterThread : public QThread {
public:
  TFilterThread(TRLCustomFilter* Filter, std::unique_ptr<TRLStorageLease> Lease);
  TRLCustomFilter* Filter;
  // The run's hold on the filter's store: entered by the worker, ended on the
  // main thread once the worker has finished.
  std::unique_ptr<TRLStorageLease> Lease;
  // The message of the exception that ended the run; empty on success or abort.
  QString ErrorMessage;
  // How the run ended, set by the worker before it finishes.
  TRLRunEnd::TKind Outcome = TRLRunEnd::reCompleted;
  // Pages written so far: stored by the worker after each page, read by the
  // main thread's progress timer. The worker never waits for the main thread.
  std::atomic<int> Done{0};
  int Total = 0;
  // The caller's watch, taken from the filter when the run started (main thread only).
  TRLRunWatch Watch;
  // The filter's progress hook as the run began: the worker calls this copy,
  // since the caller may set the filter's own again while the run goes on.
  std::function<void(int Done, int Total)> OnProgress;
  QTimer* ProgressTimer = nullptr;  // main thread; child of this object

  // Main thread: shows the pages done in the progress window and tells the watch.
  void ShowProgress();

protected:
  void run() override;
};

}  // namespace folha
