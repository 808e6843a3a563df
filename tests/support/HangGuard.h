// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For a step that must end in bounded time (closing a window during a run, say):
// a deadlock there would hold the test program until the test runner's own
// timeout and say nothing. The guard ends the program within Seconds instead,
// naming the step. Seconds is far above what the step takes on a loaded machine.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace folha::test {

class THangGuard {
public:
  explicit THangGuard(std::string What, int Seconds = 120)
      : FThread([this, What = std::move(What), Seconds] {
          std::unique_lock<std::mutex> Lock(FMutex);
          if (FEnded.wait_for(Lock, std::chrono::seconds(Seconds), [this] { return FDone; })) return;
          std::fprintf(stderr, "HUNG: %s did not end within %d s\n", What.c_str(), Seconds);
          std::fflush(stderr);
          std::_Exit(3);
        }) {}
  ~THangGuard() {
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FDone = true;
    }
    FEnded.notify_all();
    FThread.join();
  }
  THangGuard(const THangGuard&) = delete;
  THangGuard& operator=(const THangGuard&) = delete;

private:
  std::mutex FMutex;
  std::condition_variable FEnded;
  bool FDone = false;
  std::thread FThread;  // last: started once the members above exist
};

}  // namespace folha::test
