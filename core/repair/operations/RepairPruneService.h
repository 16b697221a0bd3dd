#pragma once

#include <set>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/IProgressSink.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/operations/RepairPruneRequest.h"
#include "core/repair/operations/RepairPruneResult.h"

namespace kovra {

// Removes the repair data nothing can use any more: the repair sets of the scope (one space, or
// all) whose snapshot is gone from manifest.db or that never completed, the groups no remaining
// complete set of any space links, and the shard files no remaining group references. Without a
// space every group and every shard file of the repository is a candidate, linked or not.
//
// A dry run opens repair.db read-only and only lists. Otherwise the orphan shard files are moved
// into a fresh staging folder R/tmp/repair/rollback/prune-<guid>, the rows are deleted in one
// transaction (emptying every repair table when no set is left), and only then are the staged
// files deleted. A failure or cancellation before that commit moves every staged file back,
// newest first, and leaves repair.db unchanged; when moving back fails too, AggregateError
// "Repair mutation failed and rollback also failed." carries both failures. Without repair.db
// only the shard files are examined, and only without a space.
//
// Stateless; one flow. Progress goes to the optional sink under stage Pruning and ends with a
// final Completed update.
class RepairPruneService {
 public:
  // ArgumentError ("request") for a blank workspace root; UnsupportedSchemaError; SqliteError;
  // OperationCanceledError; the file-system failure that stopped the staging.
  static RepairPruneResult Prune(const RepairPruneRequest& request,
                                 IProgressSink<RepairProgress>* progress,
                                 std::stop_token stop = {});

  // The snapshots manifest.db lists as complete, in every space, as "<space>\x1f<snapshot id>";
  // `manifestExists` tells whether there was a manifest.db to ask (an empty set otherwise).
  static std::set<std::string> LoadExistingSnapshotKeys(std::string_view workspaceRoot,
                                                        IProgressSink<RepairProgress>* progress,
                                                        bool& manifestExists,
                                                        std::stop_token stop = {});
  static std::string SnapshotKey(std::string_view space, std::string_view snapshotId);
};

}  // namespace kovra
