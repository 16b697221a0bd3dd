#include "core/save/InterruptedSaveRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/filemeta/FileMetaCacheDbFile.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/cas/manifestdb/NoteOnlySnapshotFolder.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/SafeFs.h"
#include "core/common/UniqueDir.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

// The ids that must keep their folders: every row that is not pending, and every tombstone.
// No result when the database is missing, of another schema version or unreadable: then nothing
// can be told apart and no folder is touched.
// The ids with a complete or tombstoned row (kept) and those with a pending row.
struct SnapshotRowIds {
  std::unordered_set<std::string> Kept;
  std::unordered_set<std::string> Pending;
};

std::optional<SnapshotRowIds> ReadSnapshotRowIds(const std::string& dbPath) {
  struct stat info {};
  if (::lstat(dbPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  try {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadOnly);
    connection.SetBusyTimeout(5000);
    ManifestDbSchemaVersion::RequireSupported(connection);
    connection.Execute("PRAGMA query_only=ON;");
    SnapshotRowIds ids;
    const auto collect = [&](const char* sql, std::unordered_set<std::string>& into) {
      SqliteStatement query = connection.Prepare(sql);
      while (query.Step()) {
        if (!query.IsNull(0)) into.insert(query.GetText(0));
      }
    };
    const bool hasStatus = connection.ColumnExists("snapshots", "status");
    collect(hasStatus ? "SELECT snapshot_id FROM snapshots WHERE status <> 0;"
                      : "SELECT snapshot_id FROM snapshots;",
            ids.Kept);
    if (hasStatus) collect("SELECT snapshot_id FROM snapshots WHERE status = 0;", ids.Pending);
    if (connection.TableExists("snapshot_tombstones")) {
      collect("SELECT snapshot_id FROM snapshot_tombstones;", ids.Kept);
    }
    return ids;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

InterruptedSaveRecovery::InterruptedSaveRecovery(std::string workspaceRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(workspaceRoot);
    markerPath_ = KovraPaths::Combine(tempRoot, "save.running");
    struct stat st{};
    const bool marker = lstat(markerPath_.c_str(), &st) == 0;
    const bool abandoned = RemoveAbandonedSnapshotFolders(workspaceRoot) > 0;
    if (marker || abandoned) {
      SweepLeftovers(workspaceRoot);
      swept_ = true;
    }
    if (auto warning =
            FileMetaCacheDbFile::MoveAsideIfDamaged(KovraPaths::GetFileMetaDbPath(workspaceRoot))) {
      warnings_.push_back(std::move(*warning));
    }
    std::error_code error;
    fs::create_directories(tempRoot, error);
    const int fd = open(markerPath_.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  } catch (...) {
    markerPath_.clear();
  }
}

InterruptedSaveRecovery::~InterruptedSaveRecovery() {
  if (!markerPath_.empty()) unlink(markerPath_.c_str());
}

void InterruptedSaveRecovery::SweepLeftovers(const std::string& workspaceRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(workspaceRoot);
    SafeFs::DeleteTreeNoFollowSymlink(KovraPaths::Combine(tempRoot, "tree_payload_spool"));
    std::error_code error;
    for (fs::directory_iterator it(tempRoot, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
      if (it->path().filename().string().rfind("savecompact_", 0) == 0) {
        SafeFs::TryDeleteFile(it->path().string());
      }
    }
  } catch (...) {
    // Leftovers stay for garbage collection.
  }
  SweepStoreTemporaries(workspaceRoot);
}

void InterruptedSaveRecovery::SweepStoreTemporaries(const std::string& workspaceRoot,
                                                    std::stop_token stop) noexcept {
  try {
    SweepTemporaryObjects(ChunkFileLayout::ForChunks(KovraPaths::GetCasStoreRoot(workspaceRoot)),
                          stop);
    SweepTemporaryObjects(ChunkFileLayout::ForTrees(KovraPaths::GetTreeStoreRoot(workspaceRoot)),
                          stop);
    SweepTemporaryObjects(
        ChunkFileLayout::ForShards(KovraPaths::GetRepairShardRoot(workspaceRoot)), stop);
  } catch (...) {
    // What cannot be deleted now is found again by the next save or collection.
  }
}

void InterruptedSaveRecovery::SweepTemporaryObjects(const ChunkFileLayout& store,
                                                    std::stop_token stop) noexcept {
  // Links are neither followed nor deleted. A stop ends the walk through the catch below.
  try {
    auto files = store.EnumerateFiles(ChunkFileLayout::UnreadableFolder::Skip, stop);
    while (files.Next()) {
      const ChunkFileLayout::Entry& file = files.Current();
      if (file.Type == ChunkFileLayout::Entry::Kind::RegularFile &&
          ChunkFileLayout::IsStagingName(file.Name)) {
        unlink(file.Path().c_str());
      }
    }
  } catch (...) {
    // What was not reached is found again by the next save or collection.
  }
}

std::size_t InterruptedSaveRecovery::RemoveAbandonedSnapshotFolders(
    const std::string& workspaceRoot) noexcept {
  std::size_t removed = 0;
  try {
    const auto rows = ReadSnapshotRowIds(KovraPaths::GetManifestDbPath(workspaceRoot));
    if (!rows) return 0;
    const std::string snapshotsRoot = KovraPaths::GetSnapshotsRoot(workspaceRoot);
    UniqueDir spaces = UniqueDir::Open(snapshotsRoot, true);
    if (!spaces.IsOpen()) return 0;
    while (const dirent* space = spaces.Next()) {
      if (!KovraSpaceNameRules::IsValid(space->d_name)) continue;
      UniqueDir snapshots = UniqueDir::OpenAt(spaces.Fd(), space->d_name);
      if (!snapshots.IsOpen()) continue;
      // A folder without any row is a killed run's only when it is newer than the space's newest
      // kept snapshot: an older one, or one in a space that keeps none, may be a snapshot whose row
      // was lost, and its note is the user's; gc refuses to run beside it instead.
      std::vector<std::string> rowless;
      std::vector<std::string> abandoned;
      std::string newestKept;
      while (const dirent* snapshot = snapshots.Next()) {
        const std::string id = snapshot->d_name;
        if (!KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(id)) continue;
        if (rows->Kept.contains(id)) {
          newestKept = std::max(newestKept, id);
        } else if (rows->Pending.contains(id)) {
          abandoned.push_back(id);
        } else {
          rowless.push_back(id);
        }
      }
      for (auto& id : rowless) {
        if (!newestKept.empty() && id > newestKept) abandoned.push_back(std::move(id));
      }
      for (const auto& id : abandoned) {
        if (NoteOnlySnapshotFolder::RemoveIfOnlyNote(snapshots.Fd(), id)) ++removed;
      }
    }
  } catch (...) {
    // Folders that were not reached stay for the next run.
  }
  return removed;
}

}  // namespace kovra
