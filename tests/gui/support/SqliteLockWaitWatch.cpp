#include "gui/support/SqliteLockWaitWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra::test {

namespace {

std::atomic<SqliteLockWaitWatch*> active{nullptr};
thread_local bool watchedThread = false;
// The copy and the file system it copies, made once: connections keep a pointer to the copy.
sqlite3_vfs* original = nullptr;
sqlite3_vfs watching{};

}  // namespace

SqliteLockWaitWatch::SqliteLockWaitWatch() {
  SqliteLockWaitWatch* none = nullptr;
  if (!active.compare_exchange_strong(none, this)) {
    throw std::logic_error("Only one SQLite lock wait watch can be alive.");
  }
  if (original == nullptr) {
    original = sqlite3_vfs_find(nullptr);
    if (original == nullptr) throw std::runtime_error("SQLite has no default file system.");
    // The copy keeps the original's own data, so its files open and lock as before.
    watching = *original;
    watching.pNext = nullptr;
    watching.zName = "kovra-test-lock-wait-watch";
    watching.xSleep = &SqliteLockWaitWatch::Sleep;
  }
  sqlite3_vfs_register(&watching, 1);
}

SqliteLockWaitWatch::~SqliteLockWaitWatch() {
  sqlite3_vfs_register(original, 1);
  sqlite3_vfs_unregister(&watching);
  active.store(nullptr);
}

bool SqliteLockWaitWatch::WaitUntilTheReadWaits() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return waited_ || finished_; });
  return waited_;
}

SqliteLockWaitWatch::Watched::Watched(SqliteLockWaitWatch& watch) : watch_(watch) { watchedThread = true; }

SqliteLockWaitWatch::Watched::~Watched() {
  watchedThread = false;
  {
    std::lock_guard guard(watch_.lock_);
    watch_.finished_ = true;
  }
  watch_.changed_.notify_all();
}

int SqliteLockWaitWatch::Sleep(sqlite3_vfs*, int microseconds) {
  if (watchedThread) {
    if (SqliteLockWaitWatch* watch = active.load()) {
      {
        std::lock_guard guard(watch->lock_);
        watch->waited_ = true;
      }
      watch->changed_.notify_all();
    }
  }
  return original->xSleep(original, microseconds);
}

void ExpectEveryReadWaitsOutALock(const std::string& database, std::span<const CheckedRead> reads) {
  SqliteLockWaitWatch watch;
  for (const auto& [name, read] : reads) {
    SCOPED_TRACE(name);
    // Exclusive locking mode, so that a database in WAL mode shuts out its readers too.
    auto holder = std::make_optional<SqliteConnection>(database, SqliteConnection::Mode::ReadWrite);
    holder->Execute("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;");
    std::future<bool> found = watch.Start(read);
    EXPECT_TRUE(watch.WaitUntilTheReadWaits()) << "the read gave up on the lock at once";
    holder.reset();
    EXPECT_TRUE(found.get());
  }
}

}  // namespace kovra::test
