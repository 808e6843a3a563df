#pragma once
// The worker thread of a background filter run. It frees itself (on the main
// thread) when its run has ended; an error of the run is kept and reported there.
#include <QString>
#include <QThread>
#include <memory>

#include "pages/RLPageStore.h"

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

protected:
  void run() override;
};

}  // namespace folha
