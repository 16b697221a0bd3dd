#pragma once

#include <sqlite3.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace kovra::test {

// Lets a test release a database lock exactly when a reader has started waiting for it, without
// timing. While alive, every SQLite file system of the process sleeps, as SQLite's busy handler
// waits, through the watch, which first takes note of the wait; the file systems get their own
// sleep back when the watch ends. Only the thread Start made is watched. One watch at a time;
// one read at a time; Start and WaitUntilTheReadWaits on the test's thread.
class SqliteLockWaitWatch {
 public:
  SqliteLockWaitWatch();
  ~SqliteLockWaitWatch();
  SqliteLockWaitWatch(const SqliteLockWaitWatch&) = delete;
  SqliteLockWaitWatch& operator=(const SqliteLockWaitWatch&) = delete;

  // Runs `read` on a thread of its own, whose lock waits the watch sees.
  template <typename Read>
  std::future<std::invoke_result_t<Read>> Start(Read read) {
    {
      std::lock_guard guard(lock_);
      waited_ = false;
      finished_ = false;
    }
    return std::async(std::launch::async, [this, read = std::move(read)]() mutable {
      const Watched watched(*this);
      return read();
    });
  }
  // Blocks until the started read waits for a lock (true) or returns without having waited
  // (false).
  bool WaitUntilTheReadWaits();

 private:
  // Marks the read's thread as watched while it reads, and its read as finished after.
  class Watched {
   public:
    explicit Watched(SqliteLockWaitWatch& watch);
    ~Watched();

   private:
    SqliteLockWaitWatch& watch_;
  };

  static int Sleep(sqlite3_vfs* vfs, int microseconds);

  std::mutex lock_;
  std::condition_variable changed_;
  bool waited_ = false;
  bool finished_ = false;
};

// A named read that says whether it found what it looks for.
using CheckedRead = std::pair<const char*, std::function<bool()>>;

// For each read: holds an exclusive lock on `database` while the read starts, lets the lock go
// once the read waits for it, and expects the read then to find what it looks for.
void ExpectEveryReadWaitsOutALock(const std::string& database, std::span<const CheckedRead> reads);

}  // namespace kovra::test
