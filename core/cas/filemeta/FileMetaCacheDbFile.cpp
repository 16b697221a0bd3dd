#include "core/cas/filemeta/FileMetaCacheDbFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"

namespace kovra {
namespace {

// Reads the header, the schema and one row, which is where a file of foreign bytes fails.
std::optional<std::string> ProbeDamage(const std::string& path) {
  try {
    SqliteConnection connection(path, SqliteConnection::Mode::ReadOnly);
    connection.SetBusyTimeout(5000);
    FileMetaCacheDbFile::RequireSupported(connection);
    connection.QueryInt64("SELECT count(*) FROM sqlite_master;");
    if (connection.TableExists("file_meta_cache")) {
      connection.QueryInt64("SELECT 1 FROM file_meta_cache LIMIT 1;");
    }
    return std::nullopt;
  } catch (const SqliteError& error) {
    if (FileMetaCacheDbFile::IsDamage(error)) return std::string(error.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

// A cache this user may not read (its mode taken away, an owner of its own) would fail every
// save that looks a file up in it; set aside, it costs only re-hashing, like a damaged one.
std::optional<std::string> RefusedRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  const int error = errno;
  if (error != EACCES && error != EPERM) return std::nullopt;
  return fmt::format("it cannot be opened: {}", std::strerror(error));
}

}  // namespace

void FileMetaCacheDbFile::RequireSupported(SqliteConnection& connection) {
  const auto version = connection.QueryInt64("PRAGMA user_version;").value_or(0);
  if (version != 0) {
    throw UnsupportedSchemaError(fmt::format(
        "The file-metadata cache '{}' has schema version {}, which this version of kovra does "
        "not know; the cache was left unchanged. Use a kovra release that supports it, or move "
        "the file away to start an empty cache.",
        connection.Path(), version));
  }
}

std::optional<std::string> FileMetaCacheDbFile::MoveAsideIfDamaged(
    const std::string& path) noexcept {
  try {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    std::optional<std::string> reason;
    if (!S_ISREG(info.st_mode)) {
      reason = "it is not a regular file";
    } else if (const auto refused = RefusedRead(path)) {
      reason = refused;
    } else {
      reason = ProbeDamage(path);
    }
    if (!reason) return std::nullopt;
    const auto badPath = MoveAside(path);
    if (!badPath) return std::nullopt;
    return fmt::format(
        "Warning: The file-metadata cache '{}' could not be read ({}); it was moved aside to "
        "'{}' and an empty cache is used, so this save reads every file again.",
        path, *reason, *badPath);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> FileMetaCacheDbFile::MoveAside(const std::string& path) noexcept {
  try {
    std::string badPath = path + ".bad";
    for (int attempt = 2;
         DurableFiles::RenameNoReplace(path, badPath) == DurableFiles::RenameOutcome::TargetExists;
         ++attempt) {
      badPath = fmt::format("{}.bad.{}", path, attempt);
    }
    for (const char* suffix : {"-wal", "-shm"}) {
      const std::string companion = path + suffix;
      if (!DurableFiles::Exists(companion)) continue;
      // A log left beside the new, empty cache would be replayed into it; it goes with its file.
      if (DurableFiles::RenameNoReplace(companion, badPath + suffix) !=
          DurableFiles::RenameOutcome::Renamed) {
        DurableFiles::RemoveQuietly(companion);
      }
    }
    DurableFiles::SyncDirectory(DurableFiles::ParentOf(path));
    return badPath;
  } catch (...) {
    return std::nullopt;
  }
}

bool FileMetaCacheDbFile::IsDamage(const SqliteError& error) noexcept {
  const int primary = error.Code() & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

}  // namespace kovra
