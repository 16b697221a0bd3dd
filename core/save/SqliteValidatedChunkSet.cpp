#include "core/save/SqliteValidatedChunkSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {
namespace {

constexpr std::int32_t kCommitEvery = 8192;
constexpr std::int64_t kCheckEvery = 4096;
constexpr std::int32_t kMaxInsertsPerTransaction = 500000;
constexpr auto kCommitInterval = std::chrono::seconds(5);

// The scratch files live in the repository's tmp folder and are reached like every path there.
std::int64_t FileSizeOrZero(const std::string& path) {
  const auto at = RepositoryFolders::TryReach(path);
  struct stat st{};
  return at && fstatat(at->Folder(), at->Name(), &st, AT_SYMLINK_NOFOLLOW) == 0
             ? static_cast<std::int64_t>(st.st_size)
             : 0;
}

void TryDeleteWithRetry(const std::string& path) noexcept {
  const auto at = RepositoryFolders::TryReach(path);
  if (!at) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    struct stat st{};
    if (fstatat(at->Folder(), at->Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISLNK(st.st_mode)) fchmodat(at->Folder(), at->Name(), 0600, 0);
    if (unlinkat(at->Folder(), at->Name(), 0) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

SqliteValidatedChunkSet::SqliteValidatedChunkSet(std::string dbPath, bool deleteOnDispose)
    : dbPath_(AsciiText::IsBlank(dbPath) ? std::string()
                                         : std::filesystem::absolute(dbPath).string()),
      walPath_(dbPath_ + "-wal"),
      deleteOnDispose_(deleteOnDispose) {
  if (dbPath_.empty()) throw ArgumentNullError("Database path must not be empty.", "dbPath");
  walLimitBytes_ = ComputeWalLimitBytes(dbPath_);
  autoCheckpointPages_ = std::clamp<std::int64_t>(walLimitBytes_ / 4096, 4096, 2147483647);
  TryInitialize();
}

SqliteValidatedChunkSet::~SqliteValidatedChunkSet() { Dispose(); }

std::unique_ptr<SqliteValidatedChunkSet> SqliteValidatedChunkSet::CreateTemp(
    const std::string& tempRoot, const std::string& name, bool deleteOnDispose) {
  if (AsciiText::IsBlank(tempRoot)) {
    throw ArgumentNullError("Temporary root must not be null or empty.", "tempRoot");
  }
  DurableFiles::EnsureDirectories(tempRoot);
  const std::string trimmed(AsciiText::Trim(name));
  const std::string fileName = (trimmed.empty() ? std::string("validated_chunks") : trimmed) +
                               "_" + KovraUuid::NewGuidHex() + ".sqlite";
  return std::make_unique<SqliteValidatedChunkSet>(KovraPaths::Combine(tempRoot, fileName),
                                                   deleteOnDispose);
}

std::int64_t SqliteValidatedChunkSet::ComputeWalLimitBytes(const std::string&) {
  // The free space of the root file system decides, whatever holds the path.
  std::int64_t limit = 0;
  struct statvfs fs{};
  if (statvfs("/", &fs) == 0) {
    limit = static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize) / 100;
  }
  if (limit <= 0) limit = 536870912;
  return std::clamp<std::int64_t>(limit, 268435456, 2147483648LL);
}

bool SqliteValidatedChunkSet::IsEnabled() const {
  std::lock_guard guard(lock_);
  return connection_ != nullptr && insert_.has_value();
}

void SqliteValidatedChunkSet::TryInitialize() noexcept {
  try {
    DurableFiles::EnsureDirectories(DurableFiles::ParentOf(dbPath_));
    connection_ =
        std::make_unique<SqliteConnection>(dbPath_, SqliteConnection::Mode::ReadWriteCreate);
    connection_->Execute("PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; "
                         "PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; "
                         "PRAGMA foreign_keys=OFF; PRAGMA journal_size_limit=" +
                         std::to_string(walLimitBytes_) +
                         "; PRAGMA wal_autocheckpoint=" + std::to_string(autoCheckpointPages_) +
                         ";");
    connection_->Execute("CREATE TABLE IF NOT EXISTS validated_chunks (  chunk_id TEXT PRIMARY KEY);");
    connection_->Execute("BEGIN;");
    inTransaction_ = true;
    insert_.emplace(
        connection_->Prepare("INSERT OR IGNORE INTO validated_chunks (chunk_id) VALUES ($id);"));
    insertsSinceCommit_ = 0;
    insertsTotal_ = 0;
    insertsInTransaction_ = 0;
    transactionStarted_ = std::chrono::steady_clock::now();
  } catch (...) {
    CloseAll();
  }
}

void SqliteValidatedChunkSet::CloseAll() noexcept {
  insert_.reset();
  if (connection_ && inTransaction_) {
    try {
      connection_->Execute("ROLLBACK;");
    } catch (...) {
    }
  }
  inTransaction_ = false;
  connection_.reset();
}

bool SqliteValidatedChunkSet::TryMarkValidated(std::string_view chunkId) {
  if (chunkId.empty()) return false;
  std::lock_guard guard(lock_);
  if (!connection_ || !insert_) return true;
  bool added = true;
  try {
    insert_->Bind(1, chunkId);
    insert_->Run();
    added = connection_->Changes() > 0;
  } catch (...) {
    try {
      insert_->Reset();
    } catch (...) {
    }
    return true;
  }
  ++insertsSinceCommit_;
  ++insertsTotal_;
  ++insertsInTransaction_;
  if (insertsSinceCommit_ >= kCommitEvery || insertsTotal_ % kCheckEvery == 0) {
    RotateIfNeeded(false);
  }
  return added;
}

void SqliteValidatedChunkSet::RotateIfNeeded(bool force) noexcept {
  if (!connection_) {
    insertsSinceCommit_ = 0;
    insertsInTransaction_ = 0;
    return;
  }
  if (!inTransaction_) {
    if (!force) TryBeginTransaction();
    return;
  }
  const bool walFull = FileSizeOrZero(walPath_) >= walLimitBytes_;
  const bool due = force || walFull || insertsInTransaction_ >= kMaxInsertsPerTransaction ||
                   std::chrono::steady_clock::now() - transactionStarted_ >= kCommitInterval ||
                   insertsSinceCommit_ >= kCommitEvery;
  if (due) TryCommitAndContinue(force, force || walFull);
}

void SqliteValidatedChunkSet::TryCommitAndContinue(bool closeAfter, bool checkpoint) noexcept {
  try {
    connection_->Execute("COMMIT;");
  } catch (...) {
    CloseAll();
    return;
  }
  inTransaction_ = false;
  insertsSinceCommit_ = 0;
  insertsInTransaction_ = 0;
  transactionStarted_ = std::chrono::steady_clock::now();
  if (checkpoint) {
    try {
      connection_->Execute("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (...) {
    }
  }
  if (!closeAfter) TryBeginTransaction();
}

bool SqliteValidatedChunkSet::TryBeginTransaction() noexcept {
  try {
    connection_->Execute("BEGIN;");
    inTransaction_ = true;
    return true;
  } catch (...) {
    CloseAll();
    return false;
  }
}

void SqliteValidatedChunkSet::Dispose() noexcept {
  {
    std::lock_guard guard(lock_);
    if (disposed_) return;
    disposed_ = true;
    if (connection_ && inTransaction_) TryCommitAndContinue(true, true);
    CloseAll();
  }
  if (deleteOnDispose_) {
    TryDeleteWithRetry(dbPath_);
    TryDeleteWithRetry(dbPath_ + "-wal");
    TryDeleteWithRetry(dbPath_ + "-shm");
  }
}

}  // namespace kovra
