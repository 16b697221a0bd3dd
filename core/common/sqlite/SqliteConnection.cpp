#include "core/common/sqlite/SqliteConnection.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/sqlite/SqliteConfinedVfs.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

// SQLite's memory statistics take one process-wide mutex around every allocation and free, so
// connections on different threads (the save's workers each read their own) wait on each other
// for every page they touch. Nothing here reads those statistics or sets a heap limit. The
// setting only takes when it comes before SQLite initialises itself, which registering the
// file-system layer does.
void ConfigureSqliteOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    SqliteConfinedVfs::Name();
  });
}

// A full disk reaches SQLite as a short write (SQLITE_FULL) or as a failed flush, truncation or
// mapping (SQLITE_IOERR_*, the system's error beside it). Either way it is the machine's state,
// told as such: SQLITE_FULL, and the system's words for it instead of "disk I/O error".
struct Failure {
  int Code;
  std::string Text;
};

Failure DescribeFailure(sqlite3* db, int code, const char* fallback = nullptr) {
  const int primary = code & 0xff;
  const int error = db ? sqlite3_system_errno(db) : 0;
  if (primary == SQLITE_FULL) return {code, std::strerror(ENOSPC)};
  if ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) &&
      (error == ENOSPC || error == EDQUOT)) {
    return {SQLITE_FULL, std::strerror(error)};
  }
  if (fallback != nullptr) return {code, fallback};
  return {code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

// A database below a repository is reached through /proc/self/fd; without /proc mounted (a bare
// container, a chroot) SQLite could only say it cannot open the file.
void RequireProcFolderDescriptors(const std::string& path, int folder) {
  struct stat info {};
  if (::stat(fmt::format("{}{}", SqliteConfinedVfs::kFolderDescriptorPrefix, folder).c_str(),
             &info) == 0) {
    return;
  }
  throw IoError(fmt::format(
      "Could not open the database '{}': kovra needs /proc mounted, and /proc/self/fd is not "
      "there.",
      path));
}

// SQLite would follow a link at a database's path (or at its "-wal", "-shm" or "-journal"
// beside it) and would wait for ever reading a FIFO there, so a link or a special file at any of
// them is damage; so is a folder, which SQLite would only call "disk I/O error" or "unable to
// open database file". `folder` and `name` locate it as for the *at() calls.
void RefuseSpecialDatabaseFiles(const std::string& path, int folder, const std::string& name) {
  for (const std::string_view suffix : {"", "-wal", "-shm", "-journal"}) {
    struct stat info {};
    const std::string entry = name + std::string(suffix);
    if (::fstatat(folder, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISREG(info.st_mode)) {
      continue;
    }
    const char* kind = S_ISLNK(info.st_mode)   ? "a symbolic link"
                       : S_ISDIR(info.st_mode) ? "a folder"
                                               : "a special file";
    throw RepositoryDamageError(fmt::format(
        "The database '{}' is damaged: it is {}, not a regular file. kovra never follows links or "
        "reads special files there; remove the entry or restore it from a copy.",
        path + std::string(suffix), kind));
  }
}

// SQLite reads a WAL database through its "-shm" file, which it cannot create on a read-only
// mount or in a folder this user may not write: a database left there after its last connection
// closed (no "-wal", no "-shm") could not be read at all. Nothing on such a mount can change, and
// the owner's writers are kept out by the repository lock the reading command holds, so it is
// opened as immutable, which needs no "-shm". A "-wal" with content may hold committed pages, and
// an immutable opening would not see them; it is left to SQLite's own read-only handling.
// `folder` is the database's folder, or AT_FDCWD for a path outside a repository.
bool UnwritableBesideWithoutLog(const std::string& path, int folder) {
  struct statvfs volume {};
  const bool readOnlyMount =
      ::statvfs(path.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
  const std::string parent = std::filesystem::path(path).parent_path().string();
  const char* beside = folder != AT_FDCWD ? "." : parent.empty() ? "." : parent.c_str();
  if (!readOnlyMount && (::faccessat(folder, beside, W_OK, AT_EACCESS) == 0 || errno != EACCES)) {
    return false;
  }
  struct stat log {};
  return ::lstat((path + "-wal").c_str(), &log) != 0 || log.st_size == 0;
}

// The path as an SQLite URI that opens the file immutable; every character a URI gives a meaning
// to is escaped.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const unsigned char c : path) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      uri += fmt::format("%{:02X}", c);
    } else {
      uri += static_cast<char>(c);
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, Mode mode) : path_(path) {
  ConfigureSqliteOnce();
  std::string openedAs = path;
  const char* vfs = nullptr;
  int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
  int folder = AT_FDCWD;
  if (!path.empty() && path != ":memory:") {
    std::optional<RepositoryFolders::Reached> at;
    try {
      at.emplace(RepositoryFolders::Reach(path));
    } catch (const FileNotFoundError&) {
      // As SQLite itself says of a database whose folder is missing.
      throw SqliteError(
          fmt::format("Could not open the database '{}': unable to open database file.", path),
          SQLITE_CANTOPEN);
    }
    RefuseSpecialDatabaseFiles(path, at->Folder(), at->Name());
    if (at->FolderFd().IsOpen()) {
      folder_ = at->TakeFolder();
      folder = folder_.Get();
      RequireProcFolderDescriptors(path, folder);
      openedAs = fmt::format("{}{}/{}", SqliteConfinedVfs::kFolderDescriptorPrefix, folder,
                             at->Name());
      vfs = SqliteConfinedVfs::Name();
      // SQLite then refuses a link at the database itself, also one planted after the check.
      flags |= SQLITE_OPEN_NOFOLLOW;
    }
  }
  switch (mode) {
    case Mode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    case Mode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case Mode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
  }
  const bool immutable = mode == Mode::ReadOnly && UnwritableBesideWithoutLog(openedAs, folder);
  if (immutable) flags |= SQLITE_OPEN_URI;
  const int code = sqlite3_open_v2(immutable ? ImmutableUri(openedAs).c_str() : openedAs.c_str(),
                                   &db_, flags, vfs);
  if (code != SQLITE_OK) {
    const Failure failure = DescribeFailure(db_, code);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteError(fmt::format("Could not open the database '{}': {}.", path, failure.Text),
                      failure.Code);
  }
  sqlite3_extended_result_codes(db_, 1);
}

SqliteConnection::~SqliteConnection() {
  if (db_) sqlite3_close_v2(db_);
}

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      path_(std::move(other.path_)),
      folder_(std::move(other.folder_)) {}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept {
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
    path_ = std::move(other.path_);
    folder_ = std::move(other.folder_);
  }
  return *this;
}

void SqliteConnection::Execute(std::string_view sql) {
  const std::string text(sql);
  char* error = nullptr;
  const int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (code != SQLITE_OK) {
    const Failure failure = DescribeFailure(db_, code, error ? error : sqlite3_errstr(code));
    sqlite3_free(error);
    throw SqliteError(fmt::format("SQLite failed on '{}': {}.", path_, failure.Text),
                      failure.Code);
  }
}

SqliteStatement SqliteConnection::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  const int code = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement,
                                      nullptr);
  if (code != SQLITE_OK) ThrowError(code, "Could not prepare a statement");
  return SqliteStatement(*this, statement);
}

std::optional<std::int64_t> SqliteConnection::QueryInt64(std::string_view sql) {
  SqliteStatement statement = Prepare(sql);
  if (!statement.Step()) return std::nullopt;
  return statement.GetOptionalInt64(0);
}

std::optional<std::string> SqliteConnection::QueryText(std::string_view sql) {
  SqliteStatement statement = Prepare(sql);
  if (!statement.Step()) return std::nullopt;
  return statement.GetOptionalText(0);
}

void SqliteConnection::SetBusyTimeout(int milliseconds) {
  sqlite3_busy_timeout(db_, milliseconds);
}

bool SqliteConnection::TableExists(std::string_view table) {
  SqliteStatement statement =
      Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1;");
  statement.Bind(1, table);
  return statement.Step();
}

bool SqliteConnection::ColumnExists(std::string_view table, std::string_view column) {
  SqliteStatement statement = Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2;");
  statement.Bind(1, table).Bind(2, column);
  return statement.Step();
}

std::int64_t SqliteConnection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int SqliteConnection::Changes() const { return sqlite3_changes(db_); }

bool SqliteConnection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

void SqliteConnection::FlushCache() {
  const int code = sqlite3_db_cacheflush(db_);
  if (code != SQLITE_OK) ThrowError(code, "Writing cached pages failed");
}

void SqliteConnection::ThrowError(int code, std::string_view what) const {
  const Failure failure = DescribeFailure(db_, code);
  throw SqliteError(fmt::format("{} on '{}': {}.", what, path_, failure.Text), failure.Code);
}

}  // namespace kovra
