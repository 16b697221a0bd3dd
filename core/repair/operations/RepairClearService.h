#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/operations/RepairClearRequest.h"
#include "core/repair/operations/RepairClearResult.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

class RawRepairShardStore;

// Removes the parity repair data of one space, or of all spaces: the RepairSet rows of the scope,
// the groups only they use (with their members, shards and links), and the shard files of those
// groups. With all spaces every group goes, and so does every shard file under the shard folder,
// referenced or not; with one space a shard file that a kept group still references stays, since
// identical shards of different groups are one file.
//
// A dry run opens repair.db read-only and only counts. A forced run moves the shard files into a
// fresh staging folder R/tmp/repair/rollback/<op>-<guid>, deletes the rows in one transaction, and
// only then deletes the staged files; any failure or cancellation before that commit moves every
// staged file back (newest first) and propagates, leaving repair.db unchanged. When moving back
// fails too, AggregateError "Repair mutation failed and rollback also failed." carries both. Without repair.db,
// one space is a no-op and all spaces still removes every shard file.
//
// Stateless; one call per command. Progress goes to the sink under stage Pruning and ends with a
// final Completed update. Throws ArgumentError for a bad request (nothing touched),
// UnsupportedSchemaError for a repair.db of another version, OperationCanceledError, and the
// SQLite or file-system error that stopped it.
class RepairClearService {
 public:
  RepairClearResult Clear(const RepairClearRequest& request,
                          IProgressSink<RepairProgress>* progress, std::stop_token stop = {}) const;

  // Moves every existing shard file of `hashes` into a new staging folder
  // R/tmp/repair/rollback/<op>-<32 hexadecimal digits> (made without following a link), runs
  // `deleteMetadata` when set, then deletes the staged files, and returns how many there were.
  // A failure or a cancel before `deleteMetadata` has returned puts every staged file back and
  // throws it, beside the undo's own failure when that fails too. Reports `message` under stage
  // Pruning.
  static std::int64_t StageAndDeleteShards(RawRepairShardStore& store,
                                           std::string_view workspaceRoot, std::string_view op,
                                           const std::vector<std::string>& hashes,
                                           const std::function<void()>& deleteMetadata,
                                           IProgressSink<RepairProgress>* sink,
                                           std::string_view message, std::stop_token stop);
  // Reports to a present sink when total > 0 and current is a multiple of `step` or equals total.
  static void ReportProgress(IProgressSink<RepairProgress>* sink, RepairProgressStage stage,
                             std::int64_t current, std::int64_t total, std::int64_t currentBytes,
                             std::int64_t totalBytes, std::string_view message, std::int64_t step);
};

}  // namespace kovra
