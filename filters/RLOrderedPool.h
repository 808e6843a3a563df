// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bounded in-order pool under every threaded run: jobs are handed in in
// order, each is worked once, on one of the pool's threads (or, in a pool
// without threads, by the consumer as it takes it), and the consumer takes
// the results in the order the jobs came. At most Capacity jobs are in flight
// (handed in and not yet taken), so memory stays flat however long the run.
// The first error, a job's or Fail's, stops everyone; it is kept for the run's
// end.
//
// Threads: one producer (Put, End) and one consumer (Next, Ready), which may
// be the same thread; the workers are the pool's own.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>

namespace folha {

// Every live pool, for a watchdog that finds a run stuck: what each of its
// threads waits on.
class TRLPoolWaits {
public:
  TRLPoolWaits();
  virtual ~TRLPoolWaits();
  TRLPoolWaits(const TRLPoolWaits&) = delete;
  TRLPoolWaits& operator=(const TRLPoolWaits&) = delete;
  // One line: the producer's, the consumer's and the workers' waits.
  virtual std::string Waits() const = 0;

protected:
  // Leaves the live pools (again: nothing); a pool does so before it goes.
  void Unregister();
};
// The Waits of every live pool, a line each; empty when there is none.
std::string LivePoolWaits();

template <class TJob, class TResult>
class TRLOrderedPool final : public TRLPoolWaits {
public:
  using TWork = std::function<TResult(TJob& Job, int Slot)>;

  // Work runs a job, Slot telling which worker (0 for the consumer).
  explicit TRLOrderedPool(TWork Work) : FWork(std::move(Work)) {}
  ~TRLOrderedPool() override {
    Unregister();
    Join();
  }
  TRLOrderedPool(const TRLOrderedPool&) = delete;
  TRLOrderedPool& operator=(const TRLOrderedPool&) = delete;

  // Starts Workers threads (0: the consumer works each job as it takes it),
  // named Name (for top and perf), with room for Capacity jobs in flight.
  // Closed, they take no job before Open. Throws what starting a thread
  // throws. Called once, before the first job.
  void Start(int Workers, int Capacity, const char* Name, bool Closed = false) {
    {
      std::lock_guard<std::mutex> L(FLock);
      FWorkers = Workers;
      FCapacity = Capacity;
      FOpen = !Closed;
      FName = Name;
    }
    for (int I = 0; I < FWorkers; ++I)
      FThreads.emplace_back([this, I, Name] {
        pthread_setname_np(pthread_self(), Name);
        WorkerLoop(I);
      });
  }
  // The workers may begin (what they read is ready).
  void Open() {
    {
      std::lock_guard<std::mutex> L(FLock);
      FOpen = true;
    }
    FJobReady.notify_all();
  }

  // Hands the next job in; waits while the pool has its fill. False once the
  // pool stopped (the job is dropped).
  bool Put(TJob Job) {
    std::unique_lock<std::mutex> L(FLock);
    FProducerWaits = true;
    FRoom.wait(L, [this] { return FStopped || InFlight() < FCapacity; });
    FProducerWaits = false;
    if (FStopped) return false;
    FJobs.push_back(std::move(Job));
    ++FQueued;
    // Waking a thread costs more than a small job: a worker is woken once a
    // few jobs wait (a woken worker goes on while there are jobs), or when the
    // producer is about to wait itself; the consumer of a pool without
    // workers only when it waits for this job.
    const bool Wake = FWorkers > 0 ? FJobs.size() >= kWakeBatch || InFlight() >= FCapacity
                                   : FWanted == FQueued - 1;
    L.unlock();
    if (!Wake) return true;
    if (FWorkers > 0)
      FJobReady.notify_one();
    else
      FResultReady.notify_one();
    return true;
  }
  // No more jobs come: what is in flight can all be worked now.
  void End() {
    {
      std::lock_guard<std::mutex> L(FLock);
      FEnded = true;
    }
    FJobReady.notify_all();
    FResultReady.notify_all();
  }

  // The next result in order, waited for. nullopt once the pool stopped, or
  // when it ended and every result was taken.
  std::optional<TResult> Next() { return Take(true); }
  // The next result when it is made already; nullopt otherwise.
  std::optional<TResult> Ready() { return Take(false); }

  // The pool fails with Error unless it failed already: the first error is
  // the one kept. Everyone stops at their next job.
  void Fail(std::exception_ptr Error) {
    {
      std::lock_guard<std::mutex> L(FLock);
      if (!FError) FError = std::move(Error);
      FStopped = true;
    }
    WakeAll();
  }
  // Stops everyone, without an error (a cancelled run).
  void Cancel() {
    {
      std::lock_guard<std::mutex> L(FLock);
      FStopped = true;
    }
    WakeAll();
  }
  bool Stopped() const {
    std::lock_guard<std::mutex> L(FLock);
    return FStopped;
  }
  std::exception_ptr Error() const {
    std::lock_guard<std::mutex> L(FLock);
    return FError;
  }
  int InFlightNow() const {
    std::lock_guard<std::mutex> L(FLock);
    return InFlight();
  }
  std::string Waits() const override {
    std::lock_guard<std::mutex> L(FLock);
    std::string S = std::string(FName) + ": " + std::to_string(FQueued) + " jobs in, " + std::to_string(FTaken) +
                    " taken (room for " + std::to_string(FCapacity) + " in flight)";
    S += FProducerWaits ? "; the producer waits for room" : "; the producer does not wait";
    S += FWanted >= 0 ? "; the consumer waits for job " + std::to_string(FWanted)
         : FTaken > 0 ? "; the consumer took job " + std::to_string(FTaken - 1) + " and has not asked for the next"
                      : std::string("; the consumer has asked for no job");
    if (FWanted >= 0)
      S += FWorkers > 0 && FWanted < FStarted ? " (being worked)"
           : FWanted < FQueued                ? " (handed in, not started)"
                                              : " (not handed in yet)";
    S += "; " + std::to_string(FIdle) + " of " + std::to_string(FWorkers) + " workers wait for a job";
    if (!FOpen) S += " (not open yet)";
    if (FEnded) S += "; ended";
    if (FStopped) S += "; stopped";
    return S;
  }

  // Ends the pool and waits for its workers; what no one took is freed here.
  void Join() {
    End();
    for (std::thread& T : FThreads)
      if (T.joinable()) T.join();
    FThreads.clear();
    FJobs.clear();
    FResults.clear();
  }

private:
  static constexpr size_t kWakeBatch = 4;
  int InFlight() const { return FQueued - FTaken; }  // under FLock

  void WakeAll() {
    FRoom.notify_all();
    FJobReady.notify_all();
    FResultReady.notify_all();
  }

  std::optional<TResult> Take(bool Wait) {
    std::unique_lock<std::mutex> L(FLock);
    const int Seq = FTaken;
    auto Have = [&] { return FWorkers > 0 ? FResults.count(Seq) > 0 : !FJobs.empty(); };
    if (Wait) {
      // Those who hand in or make this job wake the consumer only while it waits for it.
      FWanted = Seq;
      FResultReady.wait(L, [&] { return FStopped || Have() || (FEnded && Seq >= FQueued); });
      FWanted = -1;
    }
    if (FStopped || !Have()) return std::nullopt;
    std::optional<TResult> R;
    if (FWorkers > 0) {
      auto It = FResults.find(Seq);
      R.emplace(std::move(It->second));
      FResults.erase(It);
    } else {
      TJob Job = std::move(FJobs.front());
      FJobs.pop_front();
      L.unlock();
      try {
        R.emplace(FWork(Job, 0));
      } catch (...) {
        Fail(std::current_exception());
        return std::nullopt;
      }
      L.lock();
    }
    ++FTaken;
    L.unlock();
    FRoom.notify_one();
    return R;
  }

  void WorkerLoop(int Slot) {
    for (;;) {
      std::optional<TJob> Job;
      int Seq;
      {
        std::unique_lock<std::mutex> L(FLock);
        ++FIdle;
        FJobReady.wait(L, [this] { return FStopped || (FOpen && (!FJobs.empty() || FEnded)); });
        --FIdle;
        if (FStopped || FJobs.empty()) return;
        Job.emplace(std::move(FJobs.front()));
        FJobs.pop_front();
        Seq = FStarted++;
      }
      try {
        TResult R = FWork(*Job, Slot);
        Job.reset();  // what the job holds is freed here, where it was worked
        bool Wanted;
        {
          std::lock_guard<std::mutex> L(FLock);
          FResults.emplace(Seq, std::move(R));
          Wanted = FWanted == Seq;
        }
        if (Wanted) FResultReady.notify_one();
      } catch (...) {
        Fail(std::current_exception());
        return;
      }
    }
  }

  int FWorkers = 0, FCapacity = 1;
  const TWork FWork;
  mutable std::mutex FLock;
  std::condition_variable FRoom;         // the producer waits for room
  std::condition_variable FJobReady;     // workers wait for jobs
  std::condition_variable FResultReady;  // the consumer waits for its next result
  std::deque<TJob> FJobs;                // handed in, not yet taken by a worker
  std::map<int, TResult> FResults;       // worked, by sequence number, awaiting the consumer
  int FQueued = 0, FStarted = 0, FTaken = 0;
  int FWanted = -1;  // the sequence number the consumer waits for, or -1
  int FIdle = 0;     // workers waiting for a job
  bool FProducerWaits = false;
  bool FOpen = true, FEnded = false, FStopped = false;
  const char* FName = "pool";
  std::exception_ptr FError;
  std::vector<std::thread> FThreads;
};

}  // namespace folha
