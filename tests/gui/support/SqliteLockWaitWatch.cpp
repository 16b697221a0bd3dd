#include "gui/support/SqliteLockWaitWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/common/sqlite/SqliteConnection.h"

namespace kovra::test {

namespace {

std::atomic<SqliteLockWaitWatch*> active{nullptr};
thread_local bool watchedThread = false;
// Each file system's own sleep while a watch is alive, to hand the wait on to.
std::vector<std::pair<sqlite3_vfs*, int (*)(sqlite3_vfs*, int)>> sleeps;

}  // namespace

SqliteLockWaitWatch::SqliteLockWaitWatch() {
  SqliteLockWaitWatch* none = nullptr;
  if (!active.compare_exchange_strong(none, this)) {
    throw std::logic_error("Only one SQLite lock wait watch can be alive.");
  }
  // The first connection registers the repository's own file system beside the default one;
  // both must be watched, whichever a read opens its database with.
  SqliteConnection(":memory:", SqliteConnection::Mode::ReadWriteCreate);
  for (sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr); vfs != nullptr; vfs = vfs->pNext) {
    sleeps.emplace_back(vfs, vfs->xSleep);
    vfs->xSleep = &SqliteLockWaitWatch::Sleep;
  }
}

SqliteLockWaitWatch::~SqliteLockWaitWatch() {
  for (const auto& [vfs, sleep] : sleeps) vfs->xSleep = sleep;
  sleeps.clear();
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

int SqliteLockWaitWatch::Sleep(sqlite3_vfs* vfs, int microseconds) {
  if (watchedThread) {
    if (SqliteLockWaitWatch* watch = active.load()) {
      {
        std::lock_guard guard(watch->lock_);
        watch->waited_ = true;
      }
      watch->changed_.notify_all();
    }
  }
  // Every file system a watch patched is in the list; SQLite's own share one sleep anyway.
  auto own = sleeps.front().second;
  for (const auto& [watched, sleep] : sleeps) {
    if (watched == vfs) own = sleep;
  }
  return own(vfs, microseconds);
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
