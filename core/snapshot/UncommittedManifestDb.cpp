#include "core/snapshot/UncommittedManifestDb.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "core/cas/manifestdb/ManifestDb.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/snapshot/NewSnapshotMarkers.h"

namespace kovra {
namespace {

constexpr int kBusyTimeoutMs = 5000;

// The size of the regular file `name` in `at`'s folder; none for anything else or nothing.
std::optional<off_t> RegularFileSize(const RepositoryFolders::Reached& at, const std::string& name) {
  struct stat info {};
  if (::fstatat(at.Folder(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return info.st_size;
}

// A reading connection cannot roll a journal back (SQLite then calls the database read-only);
// a writing one does so when it first reads. Where nothing may be written that fails, and the
// reading goes on as SQLite allows.
void RollBackJournal(const std::string& dbPath) {
  try {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWrite);
    connection.SetBusyTimeout(kBusyTimeoutMs);
    connection.QueryInt64("SELECT count(*) FROM sqlite_master;");
  } catch (const std::exception&) {
  }
}

bool HasSnapshotsTable(const std::string& dbPath) {
  SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(kBusyTimeoutMs);
  return connection.TableExists("snapshots");
}

}  // namespace

bool UncommittedManifestDb::IsUncommitted(const std::string& workspaceRoot) noexcept {
  try {
    const std::string dbPath = KovraPaths::GetManifestDbPath(workspaceRoot);
    const RepositoryFolders::Reached at = RepositoryFolders::Reach(dbPath);
    const auto size = RegularFileSize(at, at.Name());
    if (!size) return false;
    const auto journal = RegularFileSize(at, std::string(at.Name()) + "-journal");
    if (journal && *journal > 0 && *size > 0) RollBackJournal(dbPath);
    if (RegularFileSize(at, at.Name()).value_or(0) > 0 && HasSnapshotsTable(dbPath)) return false;
    const std::vector<std::string> marked = NewSnapshotMarkers::List(workspaceRoot);
    return !ManifestDb::FindHistoryOutside(
        dbPath, [&](const RepositoryHistoryScan::SnapshotFolder& folder) {
          return std::find(marked.begin(), marked.end(), folder.SnapshotId) != marked.end();
        });
  } catch (...) {
    return false;
  }
}

}  // namespace kovra
