#include "core/save/InterruptedSaveRecovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/filemeta/FileMetaCacheDbFile.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/cas/manifestdb/NoteOnlySnapshotFolder.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/SafeFs.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/snapshot/NewSnapshotMarkers.h"

namespace kovra {
namespace {

// The ids with a complete or tombstoned row (kept) and those with a pending row.
struct SnapshotRowIds {
  std::unordered_set<std::string> Kept;
  std::unordered_set<std::string> Pending;
};

// No result when the database is of another schema version or cannot be read: then nothing can
// be told apart and no folder is touched. A database that is missing, empty or without its
// snapshot table (a first save killed while it created it) names no snapshot at all.
std::optional<SnapshotRowIds> ReadSnapshotRowIds(const std::string& dbPath) {
  std::optional<RepositoryFolders::Reached> at;
  try {
    at.emplace(RepositoryFolders::Reach(dbPath));
  } catch (const FileNotFoundError&) {
    return SnapshotRowIds{};
  } catch (...) {
    return std::nullopt;
  }
  struct stat info {};
  if (::fstatat(at->Folder(), at->Name(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::optional<SnapshotRowIds>(SnapshotRowIds{}) : std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size == 0) return SnapshotRowIds{};
  try {
    // Read-write, so that the journal of a killed first opening is rolled back, as the save's own
    // opening would; nothing else is written.
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadWrite);
    connection.SetBusyTimeout(5000);
    ManifestDbSchemaVersion::RequireSupported(connection);
    connection.Execute("PRAGMA query_only=ON;");
    SnapshotRowIds ids;
    if (!connection.TableExists("snapshots")) return ids;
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

// Finds the folders of killed runs that hold only their note and hands each to `visit` (the
// space folder's descriptor and the id); returns, of the marked ids, those whose folder is gone
// afterwards or has a kept row, whose markers have done their work.
template <class Visit>
std::vector<std::string> VisitAbandonedSnapshotFolders(const std::string& workspaceRoot,
                                                       Visit visit) {
  const auto rows = ReadSnapshotRowIds(KovraPaths::GetManifestDbPath(workspaceRoot));
  if (!rows) return {};
  const std::vector<std::string> markedIds = NewSnapshotMarkers::List(workspaceRoot);
  const std::unordered_set<std::string> marked(markedIds.begin(), markedIds.end());
  std::unordered_set<std::string> stillThere;
  UniqueDir spaces = UniqueDir::Open(KovraPaths::GetSnapshotsRoot(workspaceRoot), true);
  while (spaces.IsOpen()) {
    const dirent* space = spaces.Next();
    if (space == nullptr) break;
    if (!KovraSpaceNameRules::IsValid(space->d_name)) continue;
    UniqueDir snapshots = UniqueDir::OpenAt(spaces.Fd(), space->d_name);
    if (!snapshots.IsOpen()) continue;
    // A folder without any row and without its marker is a killed run's only when it is newer
    // than the space's newest kept snapshot: an older one, or one in a space that keeps none, may
    // be a snapshot whose row was lost, and its note is the user's; gc refuses to run beside it
    // instead.
    std::vector<std::string> rowless;
    std::vector<std::string> abandoned;
    std::string newestKept;
    while (const dirent* snapshot = snapshots.Next()) {
      const std::string id = snapshot->d_name;
      if (!KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(id)) continue;
      if (rows->Kept.contains(id)) {
        newestKept = std::max(newestKept, id);
      } else if (rows->Pending.contains(id) || marked.contains(id)) {
        abandoned.push_back(id);
      } else {
        rowless.push_back(id);
      }
    }
    for (auto& id : rowless) {
      if (!newestKept.empty() && id > newestKept) abandoned.push_back(std::move(id));
    }
    for (const auto& id : abandoned) {
      if (!visit(snapshots.Fd(), std::string(space->d_name), id)) stillThere.insert(id);
    }
  }
  std::vector<std::string> done;
  for (const auto& id : markedIds) {
    if (!stillThere.contains(id)) done.push_back(id);
  }
  return done;
}

}  // namespace

InterruptedSaveRecovery::InterruptedSaveRecovery(std::string workspaceRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(workspaceRoot);
    markerPath_ = KovraPaths::Combine(tempRoot, "save.running");
    const bool marker = DurableFiles::Exists(markerPath_);
    const bool abandoned = RemoveAbandonedSnapshotFolders(workspaceRoot) > 0;
    if (marker || abandoned) {
      SweepLeftovers(workspaceRoot);
      swept_ = true;
    }
    if (auto warning =
            FileMetaCacheDbFile::MoveAsideIfDamaged(KovraPaths::GetFileMetaDbPath(workspaceRoot))) {
      warnings_.push_back(std::move(*warning));
    }
    const auto at = RepositoryFolders::Reach(markerPath_, true);
    const int fd =
        openat(at.Folder(), at.Name(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  } catch (...) {
    markerPath_.clear();
  }
}

InterruptedSaveRecovery::~InterruptedSaveRecovery() {
  if (!markerPath_.empty()) DurableFiles::RemoveQuietly(markerPath_);
}

void InterruptedSaveRecovery::SweepLeftovers(const std::string& workspaceRoot) noexcept {
  try {
    const std::string tempRoot = KovraPaths::GetTempRoot(workspaceRoot);
    SafeFs::DeleteTreeNoFollowSymlink(KovraPaths::Combine(tempRoot, "tree_payload_spool"));
    UniqueDir listing = UniqueDir::Open(tempRoot);
    while (const dirent* entry = listing.IsOpen() ? listing.Next() : nullptr) {
      if (std::string_view(entry->d_name).starts_with("savecompact_")) {
        unlinkat(listing.Fd(), entry->d_name, 0);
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
    const auto done = VisitAbandonedSnapshotFolders(
        workspaceRoot, [&](int spaceFd, const std::string&, const std::string& id) {
          const bool gone = NoteOnlySnapshotFolder::RemoveIfOnlyNote(spaceFd, id);
          if (gone) ++removed;
          return gone;
        });
    for (const auto& id : done) NewSnapshotMarkers::Unmark(workspaceRoot, id);
  } catch (...) {
    // Folders that were not reached stay for the next run.
  }
  return removed;
}

std::vector<std::string> InterruptedSaveRecovery::ListAbandonedSnapshotFolders(
    const std::string& workspaceRoot) noexcept {
  std::vector<std::string> folders;
  try {
    VisitAbandonedSnapshotFolders(
        workspaceRoot, [&](int spaceFd, const std::string& space, const std::string& id) {
          if (NoteOnlySnapshotFolder::HoldsOnlyNote(spaceFd, id)) {
            folders.push_back(KovraPaths::GetSnapshotIdPath(workspaceRoot, space, id));
          }
          return false;
        });
  } catch (...) {
    // What cannot be listed counts as history.
  }
  return folders;
}

}  // namespace kovra
