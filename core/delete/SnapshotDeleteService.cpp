#include "core/delete/SnapshotDeleteService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbSchema.h"
#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/common/AggregateError.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSnapshotIdGenerator.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/RefusalErrors.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/UtcTicks.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/SafeFs.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"

namespace kovra {
namespace {

// Call only inside a catch block: the IoError `message` wrapping the failure being handled.
std::exception_ptr WrapCurrent(const std::string& message) {
  try {
    std::throw_with_nested(IoError(message));
  } catch (...) {
    return std::current_exception();
  }
}

// Whether anything, a link included, stands at `path`; reached as every path of the repository.
bool Exists(const std::string& path) { return DurableFiles::Exists(path); }

std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The id of a staged folder's trash root: "<id>", or "<id>_<32 hex digits>" when a root of that
// id was in the trash already.
std::string StagedSnapshotId(const std::string& trashRootName) {
  const std::string id(TemporaryFileNames::TrashRootStem(trashRootName));
  return id != trashRootName && KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(id)
             ? id
             : trashRootName;
}

void MoveNoReplace(const std::string& from, const std::string& to) {
  if (DurableFiles::RenameNoReplace(from, to) == DurableFiles::RenameOutcome::TargetExists) {
    throw IoError(fmt::format("Could not move '{}' to '{}': the target already exists.", from, to));
  }
}

void Report(IProgressSink<DeleteProgress>* progress, int phase, std::optional<std::string> path) {
  if (progress != nullptr) progress->Report(DeleteProgress{phase, std::move(path), 0, 0});
}

}  // namespace

void SnapshotDeleteService::ErrorCollector::Add(std::exception_ptr error) {
  if (errors_.size() < kMaxErrors) {
    errors_.push_back(std::move(error));
  } else {
    ++suppressed_;
  }
}

std::vector<std::exception_ptr> SnapshotDeleteService::ErrorCollector::GetExceptionsForThrow()
    const {
  std::vector<std::exception_ptr> all = errors_;
  if (suppressed_ > 0) {
    all.push_back(std::make_exception_ptr(IoError(fmt::format(
        "Suppressed {} additional error(s) to avoid excessive memory usage during snapshot "
        "delete.",
        suppressed_))));
  }
  return all;
}

void SnapshotDeleteService::Delete(const std::string& snapshotIdPath,
                                   IProgressSink<DeleteProgress>* progress, std::stop_token stop) {
  if (AsciiText::IsBlank(snapshotIdPath)) {
    throw ArgumentNullError("Snapshot id path must not be null or empty.", "snapshotIdPath");
  }
  ThrowIfCancellationRequested(stop);
  Report(progress, 0, std::nullopt);

  ErrorCollector errors;
  const auto fail = [&errors]() {
    throw AggregateError("Snapshot delete encountered one or more errors.",
                         errors.GetExceptionsForThrow());
  };
  std::string path = std::filesystem::absolute(snapshotIdPath).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  TrashPlan plan;
  try {
    plan = BuildTrashPlan(path);
  } catch (...) {
    // Nothing has moved: without a trash inside the repository the folder stays where it is.
    errors.Add(WrapCurrent("Failed to build trash plan."));
    fail();
  }

  bool staged = false;
  try {
    Report(progress, 2, path);
    staged = TryStageSnapshotToTrash(path, plan, errors);
    if (!errors.HasAny()) {
      ThrowIfCancellationRequested(stop);
      Report(progress, 1, plan.ManifestDbPath);
      DeleteManifestDbEntryIfPresent(plan);
    }
  } catch (const OperationCanceledError&) {
    TryRollbackStage(path, plan, errors);
    throw;
  } catch (...) {
    errors.Add(WrapCurrent("Failed while staging delete to trash."));
    TryRollbackStage(path, plan, errors);
    fail();
  }
  if (!staged) TryCleanupEmptyTrashBestEffort(plan);
  if (errors.HasAny()) fail();
  Report(progress, 3, std::nullopt);
}

std::vector<std::string> SnapshotDeleteService::RecoverInterrupted(
    const std::string& workspaceRoot) noexcept {
  std::vector<std::string> lines;
  try {
    const std::string kovraRoot = KovraPaths::GetKovraRoot(workspaceRoot);
    const std::string trash = KovraPaths::Combine(KovraPaths::GetTempRoot(workspaceRoot), "trash");
    const std::string dbPath = KovraPaths::GetManifestDbPath(workspaceRoot);
    if (!IsRealFolder(trash) || !Exists(dbPath)) return lines;
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadOnly);
    connection.SetBusyTimeout(5000);
    ManifestDbSchemaVersion::RequireSupported(connection);
    if (!connection.TableExists("snapshots")) return lines;
    auto live = connection.Prepare(
        "SELECT 1 FROM snapshots WHERE space = $space AND snapshot_id = $id LIMIT 1;");
    for (const auto& space : std::filesystem::directory_iterator(trash)) {
      const std::string spaceName = space.path().filename().string();
      if (!KovraSpaceNameRules::IsValid(spaceName) || !IsRealFolder(space.path().string())) {
        continue;
      }
      for (const auto& staged : std::filesystem::directory_iterator(space.path())) {
        TrashPlan plan;
        plan.KovraRoot = kovraRoot;
        plan.TrashRoot = staged.path().string();
        plan.TrashSnapshotPath = KovraPaths::Combine(plan.TrashRoot, "snapshot-dir");
        plan.DbSpace = spaceName;
        plan.DbSnapshotId = StagedSnapshotId(staged.path().filename().string());
        if (!IsRealFolder(plan.TrashRoot) || !IsRealFolder(plan.TrashSnapshotPath) ||
            !KovraSnapshotIdGenerator::TryParseTimestampMilliseconds(plan.DbSnapshotId)) {
          continue;
        }
        live.Reset();
        live.Bind(1, plan.DbSpace).Bind(2, plan.DbSnapshotId);
        if (!live.Step()) continue;
        const std::string place =
            KovraPaths::GetSnapshotIdPath(workspaceRoot, plan.DbSpace, plan.DbSnapshotId);
        if (Exists(place)) continue;
        ErrorCollector errors;
        TryRollbackStage(place, plan, errors);
        if (errors.HasAny() || !IsRealFolder(place)) {
          lines.push_back(fmt::format(
              "Warning: a delete of snapshot '{}' was interrupted before it took effect, and its "
              "folder could not be moved back from '{}' to '{}'; move it back by hand.",
              plan.DbSnapshotId, plan.TrashSnapshotPath, place));
        } else {
          lines.push_back(fmt::format(
              "Note: a delete of snapshot '{}' was interrupted before it took effect; its folder "
              "was moved back from the trash.",
              plan.DbSnapshotId));
        }
      }
    }
  } catch (const RepositoryDamageError&) {
    // The command that reads the database says what stands there, once.
  } catch (const std::exception& error) {
    lines.push_back(fmt::format("Warning: interrupted deletes could not be looked at: {}",
                                error.what()));
  } catch (...) {
  }
  return lines;
}

bool SnapshotDeleteService::IsManifestDbTripwireEnabled() {
  const char* value = std::getenv("KOVRA_MANIFESTDB_TRIPWIRE");
  if (value == nullptr) return false;
  for (const char* accepted : {"1", "true", "yes", "on"}) {
    if (AsciiText::EqualsIgnoreCase(value, accepted)) return true;
  }
  return false;
}

SnapshotDeleteService::TrashPlan SnapshotDeleteService::BuildTrashPlan(
    const std::string& fullPath) {
  const std::vector<std::string> parts = Segments(fullPath);
  std::size_t kovra = parts.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (AsciiText::EqualsIgnoreCase(parts[i], ".kovra")) {
      kovra = i;
      break;
    }
  }
  const bool shaped = kovra + 3 < parts.size() &&
                      AsciiText::EqualsIgnoreCase(parts[kovra + 1], "snapshots");
  if (!shaped || !KovraSpaceNameRules::IsValid(parts[kovra + 2]) || parts[kovra + 3] == "." ||
      parts[kovra + 3] == "..") {
    throw InvalidOperationError(fmt::format(
        "The path '{}' is not a snapshot folder of a repository (.kovra/snapshots/<space>/"
        "<snapshotId>); nothing is staged outside a repository.",
        fullPath));
  }
  TrashPlan plan;
  plan.KovraRoot = "";
  for (std::size_t i = 0; i <= kovra; ++i) plan.KovraRoot += "/" + parts[i];
  plan.DbSpace = parts[kovra + 2];
  plan.DbSnapshotId = parts[kovra + 3];
  plan.ManifestDbPath = plan.KovraRoot + "/store/manifests/manifest.db";
  const std::string trashSpace = plan.KovraRoot + "/tmp/trash/" + plan.DbSpace;
  plan.TrashRootBase = trashSpace + "/" + plan.DbSnapshotId;

  DurableFiles::EnsureDirectories(trashSpace);
  plan.TrashRoot = plan.TrashRootBase;
  // An earlier deletion of the same id may have left its trash root: never reuse one.
  for (;;) {
    const auto at = RepositoryFolders::Reach(plan.TrashRoot);
    if (::mkdirat(at.Folder(), at.Name(), 0755) == 0) break;
    if (errno != EEXIST) FileErrors::ThrowForErrno(errno, "create the folder", plan.TrashRoot);
    plan.TrashRoot = TemporaryFileNames::ForTrashRootBeside(plan.TrashRootBase);
  }
  plan.TrashSnapshotPath = plan.TrashRoot + "/snapshot-dir";
  return plan;
}

bool SnapshotDeleteService::TryStageSnapshotToTrash(const std::string& path,
                                                    const TrashPlan& plan,
                                                    ErrorCollector& errors) {
  try {
    if (!Exists(path)) return false;
    MoveNoReplace(path, plan.TrashSnapshotPath);
    return Exists(plan.TrashSnapshotPath) && !Exists(path);
  } catch (...) {
    errors.Add(WrapCurrent(fmt::format("Failed to stage snapshot path to trash: '{}' -> '{}'",
                                       path, plan.TrashSnapshotPath)));
    return false;
  }
}

void SnapshotDeleteService::DeleteManifestDbEntryIfPresent(const TrashPlan& plan) {
  // Only a database that does not exist means there is no row to tombstone; every failure of an
  // existing one fails the delete.
  if (plan.ManifestDbPath.empty() || !Exists(plan.ManifestDbPath)) return;
  try {
    SqliteConnection connection(plan.ManifestDbPath, SqliteConnection::Mode::ReadWrite);
    ManifestDbSchemaVersion::RequireSupported(connection);
    connection.Execute("PRAGMA busy_timeout=5000;PRAGMA foreign_keys=ON;");
    SqliteTransaction transaction(connection, SqliteTransaction::Kind::Immediate);
    connection.Execute(ManifestDbSchema::CreateSnapshotTombstonesTable());

    auto find = connection.Prepare(
        "SELECT seq FROM snapshots WHERE space = $space AND snapshot_id = $id LIMIT 1;");
    find.Bind(1, plan.DbSpace).Bind(2, plan.DbSnapshotId);
    if (!find.Step() || find.GetInt64(0) <= 0) {
      transaction.Commit();
      return;
    }
    const std::int64_t seq = find.GetInt64(0);

    auto tombstone = connection.Prepare(
        "INSERT OR IGNORE INTO snapshot_tombstones(seq, space, snapshot_id, version, "
        "snapshot_root_rel, is_windows, case_sensitive, created_utc_ticks, deleted_utc_ticks, "
        "root_tree_hash, file_count, dir_count, symlink_count, total_bytes) "
        "SELECT seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
        "created_utc_ticks, $deleted, root_tree_hash, file_count, dir_count, symlink_count, "
        "total_bytes FROM snapshots WHERE seq = $seq;");
    tombstone.Bind(1, UtcTicks::Now()).Bind(2, seq);
    tombstone.Run();
    auto remove = connection.Prepare("DELETE FROM snapshots WHERE seq = $seq;");
    remove.Bind(1, seq);
    remove.Run();
    auto check = connection.Prepare("SELECT 1 FROM snapshots WHERE seq = $seq;");
    check.Bind(1, seq);
    if (check.Step()) {
      throw InvalidOperationError(fmt::format(
          "manifest.db delete sanity check failed: snapshot seq {} still exists in snapshots.",
          seq));
    }
    if (IsManifestDbTripwireEnabled()) {
      auto violations = connection.Prepare("PRAGMA foreign_key_check;");
      if (violations.Step()) {
        const auto text = [&](int column) {
          return violations.IsNull(column) ? std::string("?") : violations.GetText(column);
        };
        const auto number = [&](int column) {
          return violations.IsNull(column) ? std::int64_t{0} : violations.GetInt64(column);
        };
        throw InvalidOperationError(fmt::format(
            "manifest.db foreign_key_check failed: table={} rowid={} parent={} fkid={}", text(0),
            number(1), text(2), number(3)));
      }
    }
    transaction.Commit();
  } catch (const UnsupportedSchemaError&) {
    throw;
  } catch (...) {
    std::throw_with_nested(IoError(fmt::format("Failed to delete manifest-db entry for ({},{}) in '{}'.",
                                               plan.DbSpace, plan.DbSnapshotId,
                                               plan.ManifestDbPath)));
  }
}

void SnapshotDeleteService::TryRollbackStage(const std::string& path, const TrashPlan& plan,
                                             ErrorCollector& errors) {
  if (!Exists(path) && Exists(plan.TrashSnapshotPath)) {
    try {
      DurableFiles::EnsureDirectories(DurableFiles::ParentOf(path));
      MoveNoReplace(plan.TrashSnapshotPath, path);
    } catch (...) {
      errors.Add(WrapCurrent(fmt::format("Rollback failed for snapshot path: '{}' -> '{}'",
                                         plan.TrashSnapshotPath, path)));
    }
  }
  TryCleanupEmptyTrashBestEffort(plan);
}

void SnapshotDeleteService::TryCleanupEmptyTrashBestEffort(const TrashPlan& plan) noexcept {
  try {
    if (plan.TrashRoot.empty() || !IsTrashFolderSafeToDelete(plan.TrashRoot, plan)) return;
    // rmdir(2) only removes empty folders, so a staged snapshot that could not be moved back is
    // never deleted here; garbage collection empties the trash later.
    if (!SafeFs::TryRemoveEmptyDirectory(plan.TrashRoot)) return;
    const std::string tempRoot = plan.KovraRoot + "/tmp";
    for (std::string folder = DurableFiles::ParentOf(plan.TrashRoot);
         folder != tempRoot && KovraPaths::IsUnderDirectory(folder, tempRoot);
         folder = DurableFiles::ParentOf(folder)) {
      if (!SafeFs::TryRemoveEmptyDirectory(folder)) return;
    }
  } catch (...) {
  }
}

bool SnapshotDeleteService::IsTrashFolderSafeToDelete(const std::string& folder,
                                                      const TrashPlan& plan) {
  try {
    return !plan.KovraRoot.empty() &&
           KovraPaths::IsUnderDirectory(folder, plan.KovraRoot + "/tmp/trash");
  } catch (...) {
    return false;
  }
}

}  // namespace kovra
