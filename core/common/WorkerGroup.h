#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {

// The system could not start a thread (no thread left, a resource limit). The run cannot go on,
// but nothing is wrong with the program or the repository: hosts report it like any other failed
// run, never as a crash.
class ThreadStartError : public IoError {
 public:
  using IoError::IoError;
};

// The threads of one pipeline (the save's file workers, extract's writers, gc's deleters). Every
// thread a pipeline runs besides its caller is started here, and every wait inside the pipeline
// (a channel's send or receive, a lock) watches Token(), so one stop wakes everyone.
//
// Stopping: Token() is linked to the caller's token; RequestStop, Fail, a failing worker, a
// worker that cannot be started and the destructor of a group that was not joined all request it.
//
// Error policy: the first exception other than OperationCanceledError that leaves a worker (or
// is handed to Fail) is the group's failure; it stops the group and later ones are dropped. An
// OperationCanceledError leaving a worker stops the group but is no failure: the owner decides
// from its own token whether the run was canceled.
//
// Start failure: when the system cannot start a thread, Start stops the group (so the workers
// already started and the producer return) and throws ThreadStartError naming the group; the
// owner's normal unwinding then joins them. A host's long-lived helper (a cancellation watcher)
// is a group of its own, made by ForHostThread, so its thread starts, fails and is joined the same
// way; its errors name that thread instead of a pipeline.
//
// Joining: Join waits for every thread and then rethrows the failure; the destructor always
// waits too, after requesting stop unless Join already ran, so no thread outlives the data it
// uses. Start, Join and the destructor belong to the owner's thread; Token, RequestStop, Fail and
// Failed may be called from any thread.
class WorkerGroup {
 public:
  using Work = std::function<void(std::stop_token stop)>;

  // `name` says in errors which pipeline could not start a thread ("save", "extract", ...).
  explicit WorkerGroup(std::string name, std::stop_token outer = {});
  // A group for a thread a host keeps beside its work; a failed start throws ThreadStartError
  // "Failed to start <thread>: <reason>." (`thread` such as "the Ctrl+C handler's thread").
  static WorkerGroup ForHostThread(std::string thread);
  ~WorkerGroup();
  WorkerGroup(const WorkerGroup&) = delete;
  WorkerGroup& operator=(const WorkerGroup&) = delete;

  // Starts one thread running `work(Token())`. Throws ThreadStartError "Failed to start a worker
  // thread of the <name> pipeline: ..." after stopping the group when the thread cannot be
  // started.
  void Start(Work work);
  // Starts `count` threads running the same work.
  void StartMany(int count, const Work& work);

  std::stop_token Token() const noexcept { return stop_.get_token(); }
  void RequestStop() noexcept { stop_.request_stop(); }
  // Records `error` as the failure unless one is recorded, and stops the group.
  void Fail(std::exception_ptr error) noexcept;
  bool Failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  // Waits for every thread started so far, then rethrows the failure, if any.
  void Join();

  // Makes every Start of any group in this process, after
  // `startsBeforeFailure` successful ones, fail as if the system had no thread left, until the
  // object is destroyed. Only for tests; one at a time.
  class StartFailureForTesting {
   public:
    explicit StartFailureForTesting(int startsBeforeFailure);
    ~StartFailureForTesting();
    StartFailureForTesting(const StartFailureForTesting&) = delete;
    StartFailureForTesting& operator=(const StartFailureForTesting&) = delete;
  };

 private:
  struct ForwardStop {
    std::stop_source* target;
    void operator()() const noexcept { target->request_stop(); }
  };

  struct ThreadNamed {};
  WorkerGroup(ThreadNamed, std::string threadName, std::stop_token outer);
  void WaitForAll() noexcept;

  // How errors name one thread of the group ("a worker thread of the save pipeline").
  const std::string threadName_;
  std::stop_source stop_;
  std::stop_callback<ForwardStop> link_;
  std::mutex failureMutex_;
  std::exception_ptr failure_;
  std::atomic<bool> failed_{false};
  std::vector<std::thread> threads_;
  bool joined_ = false;
};

}  // namespace kovra
