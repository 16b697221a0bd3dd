#pragma once

#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/delete/DeleteProgress.h"

namespace kovra {

// Deletes one snapshot, reversibly until its database step commits: the folder
// R/snapshots/<space>/<id> is renamed into R/tmp/trash/<space>/<id>[_<32 hex>]/snapshot-dir, then
// one BEGIN IMMEDIATE transaction on manifest.db copies the snapshots row into
// snapshot_tombstones and deletes it. Chunk files, tree files and the contents, content_chunks
// and trees rows stay for garbage collection, which also empties R/tmp.
//
// Safety rules: nothing is staged outside the repository (a path that is not inside
// .kovra/snapshots/<space>/<id> is refused before anything moves); a failed staging skips the
// database step; a failed or cancelled database step rolls the transaction back and moves the
// folder back; only a manifest.db that does not exist means "no database step" (every SQLite
// failure fails the delete); a staged folder that could not be moved back stays in the trash and
// is never deleted. Without a snapshot folder the row is still tombstoned.
//
// Sequential: one call at a time on the calling thread, with a connection of its own; the
// repository lock keeps other commands out. `progress` (optional) is called on that thread.
class SnapshotDeleteService {
 public:
  // ArgumentNullError ("snapshotIdPath") for a blank path. OperationCanceledError when `stop`
  // is requested (after a roll-back when something was staged). Every other failure is an
  // AggregateError "Snapshot delete encountered one or more errors." whose inner errors are the
  // collected failures in order, each wrapping its cause (std::nested_exception).
  static void Delete(const std::string& snapshotIdPath, IProgressSink<DeleteProgress>* progress,
                     std::stop_token stop);

  // A delete killed after it staged the folder and before its database step committed leaves the
  // folder in the trash while the snapshot's row is still live: the snapshot is hidden, and the
  // next garbage collection, which empties R/tmp, would leave the row without its folder. Every
  // command that takes the repository lock calls this first: it moves each staged folder whose row
  // is still in `snapshots` back to its place (when nothing stands there), never following a link.
  // A folder whose row was tombstoned stays in the trash for gc. Returns one line for standard
  // error per folder moved back or left because it could not be; never throws.
  static std::vector<std::string> RecoverInterrupted(const std::string& workspaceRoot) noexcept;
  // True when KOVRA_MANIFESTDB_TRIPWIRE is "1", "true", "yes" or "on" (ASCII case ignored, not
  // trimmed): the delete transaction then also runs PRAGMA foreign_key_check.
  static bool IsManifestDbTripwireEnabled();

 private:
  struct TrashPlan {
    std::string TrashRoot;
    std::string TrashSnapshotPath;
    std::string TrashRootBase;
    std::string KovraRoot;
    std::string DbSpace;
    std::string DbSnapshotId;
    std::string ManifestDbPath;
  };

  // At most kMaxErrors failures are kept; the rest are only counted.
  class ErrorCollector {
   public:
    static constexpr std::size_t kMaxErrors = 10000;
    void Add(std::exception_ptr error);
    bool HasAny() const noexcept { return !errors_.empty() || suppressed_ > 0; }
    std::vector<std::exception_ptr> GetExceptionsForThrow() const;

   private:
    std::vector<std::exception_ptr> errors_;
    std::size_t suppressed_ = 0;
  };

  static TrashPlan BuildTrashPlan(const std::string& fullPath);
  static bool TryStageSnapshotToTrash(const std::string& path, const TrashPlan& plan,
                                      ErrorCollector& errors);
  static void DeleteManifestDbEntryIfPresent(const TrashPlan& plan);
  static void TryRollbackStage(const std::string& path, const TrashPlan& plan,
                               ErrorCollector& errors);
  static void TryCleanupEmptyTrashBestEffort(const TrashPlan& plan) noexcept;
  static bool IsTrashFolderSafeToDelete(const std::string& folder, const TrashPlan& plan);
};

}  // namespace kovra
