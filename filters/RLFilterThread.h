#pragma once
// The worker thread of a background filter run. It frees itself (on the main
// thread) when its run has ended; an error of the run is kept and reported there.
#include <QString>
#include <QThread>

namespace folha {

class TRLCustomFilter;

class TFilterThread : public QThread {
public:
  explicit TFilterThread(TRLCustomFilter* Filter);
  TRLCustomFilter* Filter;
  // The message of the exception that ended the run; empty on success or abort.
  QString ErrorMessage;

protected:
  void run() override;
};

}  // namespace folha
