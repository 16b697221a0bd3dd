#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "core/common/Cancellation.h"

namespace kovra {

// A lock with one holder whose wait can be cancelled: Lock gives up with OperationCanceledError
// when `stop` is requested before the lock is free. For work that holds a lock across slow I/O
// (a database initialisation, a commit), where a plain mutex would make Ctrl+C wait for it.
// Any thread may lock; the thread that locked unlocks.
class CancellableMutex {
 public:
  void Lock(std::stop_token stop) {
    std::unique_lock guard(mutex_);
    if (!freed_.wait(guard, stop, [this] { return !held_; })) throw OperationCanceledError();
    held_ = true;
  }

  void Unlock() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    // All waiters: one that was woken may be leaving because it was cancelled.
    freed_.notify_all();
  }

  // Holds the lock for one scope.
  class Scope {
   public:
    Scope(CancellableMutex& mutex, std::stop_token stop) : mutex_(mutex) { mutex_.Lock(stop); }
    ~Scope() { mutex_.Unlock(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    CancellableMutex& mutex_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable_any freed_;
  bool held_ = false;
};

}  // namespace kovra
