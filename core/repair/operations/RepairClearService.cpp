#include "core/repair/operations/RepairClearService.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/repair/database/RepairDb.h"
#include "core/repair/database/RepairMutationRollbackScope.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/operations/RepairRunService.h"
#include "core/repair/stores/RawRepairShardStore.h"
#include "core/repair/stores/RepairLayout.h"

namespace kovra {
namespace {

constexpr std::int64_t kSetStep = 128;
constexpr std::int64_t kClearFileStep = 256;

// Creates R/tmp/repair/rollback/<op>-<32 hexadecimal digits> with its parents, never through a
// symbolic link, and returns its path.
std::string CreateRollbackStagingRoot(std::string_view workspaceRoot, std::string_view op) {
  RepairLayout::ValidateWorkspaceRoot(workspaceRoot);
  const std::string folder = KovraPaths::Combine(
      KovraPaths::Combine(KovraPaths::GetRepairTempRoot(workspaceRoot), "rollback"),
      std::string(op) + "-" + KovraUuid::NewGuidHex());
  RepositoryFolders::OpenFolder(folder, true);
  return folder;
}

// Deletes each staged file; failures are ignored.
void PurgeStagedShards(RawRepairShardStore& store,
                       const std::vector<RepairShardStagedDelete>& staged) {
  for (const auto& record : staged) store.PurgeStagedShard(record);
}

// Shard hashes compared and ordered ignoring case; the first spelling seen is the one used.
using ShardHashSet = std::map<std::string, std::string>;

void AddHash(ShardHashSet& hashes, const std::string& hash) {
  if (!AsciiText::IsBlank(hash)) hashes.emplace(AsciiText::ToUpper(hash), hash);
}

class ClearRun {
 public:
  ClearRun(const RepairClearRequest& request, IProgressSink<RepairProgress>* sink,
           std::stop_token stop)
      : request_(request), sink_(sink), stop_(std::move(stop)), store_(request.WorkspaceRoot) {
    result_.Scope = request.AllSpaces ? "all spaces" : "space '" + request.Space.value_or("") + "'";
    result_.DryRun = request.DryRun;
  }

  RepairClearResult Run() {
    Report(RepairProgressStage::Pruning,
           request_.DryRun ? "starting repair clear dry-run" : "starting repair clear");
    if (RepairDb::Exists(request_.WorkspaceRoot)) {
      RunWithDb();
    } else {
      RunWithoutDb();
    }
    RepairProgressReport::Send(
        sink_, RepairProgressStage::Completed,
        request_.DryRun ? "repair clear dry-run complete" : "repair clear complete", 0, 0, 0, 0,
        true);
    return result_;
  }

 private:
  void RunWithDb() {
    RepairDb db(request_.WorkspaceRoot, request_.Force ? RepairDbOpenMode::ExistingReadWrite
                                                       : RepairDbOpenMode::ExistingReadOnly);
    Report(RepairProgressStage::Pruning, "loading RepairSets");
    const auto summaries = db.ListRepairSetSummaries(std::nullopt, stop_);
    std::set<std::int64_t> targets;
    for (const auto& summary : summaries) {
      if (request_.AllSpaces || summary.Space == *request_.Space) targets.insert(summary.Id);
    }
    Report(RepairProgressStage::Pruning, "target RepairSets selected",
           static_cast<std::int64_t>(targets.size()), static_cast<std::int64_t>(summaries.size()));

    std::set<std::int64_t> targetGroups;
    std::int64_t i = 0;
    for (const std::int64_t setId : targets) {
      ThrowIfCancellationRequested(stop_);
      for (const auto& link : db.ListRepairSetGroups(setId, stop_))
        targetGroups.insert(link.GroupId);
      Step("loading target RepairSet groups", ++i, static_cast<std::int64_t>(targets.size()),
           kSetStep);
    }

    std::set<std::int64_t> deletable;
    if (request_.AllSpaces) {
      Report(RepairProgressStage::Pruning, "loading all RepairGroups");
      const auto all = db.ListAllRdpGroupIds(stop_);
      deletable.insert(all.begin(), all.end());
      Report(RepairProgressStage::Pruning, "all RepairGroups loaded",
             static_cast<std::int64_t>(all.size()), static_cast<std::int64_t>(all.size()));
    } else {
      std::set<std::int64_t> usedByOthers;
      const std::int64_t others =
          static_cast<std::int64_t>(summaries.size()) - static_cast<std::int64_t>(targets.size());
      i = 0;
      for (const auto& summary : summaries) {
        if (targets.contains(summary.Id)) continue;
        ThrowIfCancellationRequested(stop_);
        for (const auto& link : db.ListRepairSetGroups(summary.Id, stop_)) {
          usedByOthers.insert(link.GroupId);
        }
        Step("checking RepairGroups still used by other sets", ++i, others, kSetStep);
      }
      std::set_difference(targetGroups.begin(), targetGroups.end(), usedByOthers.begin(),
                          usedByOthers.end(), std::inserter(deletable, deletable.end()));
    }

    ShardHashSet hashes;
    i = 0;
    for (const std::int64_t groupId : deletable) {
      ThrowIfCancellationRequested(stop_);
      const auto shards = db.ListRepairShardsByGroup(groupId, stop_);
      result_.RepairShardRows += static_cast<std::int64_t>(shards.size());
      for (const auto& shard : shards) AddHash(hashes, shard.ShardHash);
      Step("loading repair shards for deletable groups", ++i,
           static_cast<std::int64_t>(deletable.size()), kSetStep);
    }
    if (request_.AllSpaces) {
      Report(RepairProgressStage::Pruning, "loading repair shard files");
      for (const std::string& hash : store_.ListShardHashes()) AddHash(hashes, hash);
    } else {
      // One file may hold the identical shard of a group that stays: it must stay too.
      for (const auto& shard : db.ListAllRepairShards(stop_)) {
        if (!deletable.contains(shard.GroupId)) hashes.erase(AsciiText::ToUpper(shard.ShardHash));
      }
    }

    result_.RepairSetRows = static_cast<std::int64_t>(targets.size());
    result_.RepairGroupRows = static_cast<std::int64_t>(deletable.size());
    const std::vector<std::string> ordered = CheckFiles(hashes);
    if (!request_.Force) return;

    const std::vector<std::int64_t> setIds(targets.begin(), targets.end());
    const std::vector<std::int64_t> groupIds(deletable.begin(), deletable.end());
    result_.DeletedRepairShardFiles = StageAndDelete("clear", ordered, [&] {
      Report(RepairProgressStage::Pruning, "deleting repair metadata");
      const auto deleted = db.DeleteRepairSetsAndGroupsAtomic(setIds, groupIds, true);
      result_.DeletedRepairSetRows = deleted.DeletedSets;
      result_.DeletedRepairGroupRows = deleted.DeletedGroups;
    });
  }

  void RunWithoutDb() {
    if (!request_.AllSpaces) return;
    Report(RepairProgressStage::Pruning, "loading repair shard files");
    ShardHashSet hashes;
    for (const std::string& hash : store_.ListShardHashes()) AddHash(hashes, hash);
    const std::vector<std::string> ordered = CheckFiles(hashes);
    if (!request_.Force) return;
    ThrowIfCancellationRequested(stop_);
    result_.DeletedRepairShardFiles = StageAndDelete("clear-no-db", ordered, nullptr);
  }

  // Counts the shard files that exist and their bytes; returns the hashes in order.
  std::vector<std::string> CheckFiles(const ShardHashSet& hashes) {
    std::vector<std::string> ordered;
    ordered.reserve(hashes.size());
    std::int64_t i = 0;
    for (const auto& [upper, hash] : hashes) {
      ThrowIfCancellationRequested(stop_);
      ordered.push_back(hash);
      if (store_.ShardExists(hash)) {
        ++result_.RepairShardFiles;
        try {
          result_.RepairShardBytes += store_.GetShardLength(hash);
        } catch (const std::exception&) {
          // A file that cannot be measured counts with no bytes.
        }
      }
      RepairClearService::ReportProgress(
          sink_, RepairProgressStage::Pruning, ++i, static_cast<std::int64_t>(hashes.size()),
          result_.RepairShardBytes, 0, "checking repair shard files", kClearFileStep);
    }
    return ordered;
  }

  std::int64_t StageAndDelete(std::string_view op, const std::vector<std::string>& hashes,
                              const std::function<void()>& deleteMetadata) {
    return RepairClearService::StageAndDeleteShards(store_, request_.WorkspaceRoot, op, hashes,
                                                    deleteMetadata, sink_,
                                                    "staging repair shards", stop_);
  }

  void Report(RepairProgressStage stage, std::string_view message, std::int64_t current = 0,
              std::int64_t total = 0) {
    RepairProgressReport::Send(sink_, stage, message, current, total);
  }

  void Step(std::string_view message, std::int64_t current, std::int64_t total, std::int64_t step) {
    RepairClearService::ReportProgress(sink_, RepairProgressStage::Pruning, current, total, 0, 0,
                                       message, step);
  }

  const RepairClearRequest& request_;
  IProgressSink<RepairProgress>* sink_;
  std::stop_token stop_;
  RawRepairShardStore store_;
  RepairClearResult result_;
};

void CheckRequest(const RepairClearRequest& request) {
  if (AsciiText::IsBlank(request.WorkspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "request");
  }
  const bool hasSpace = request.Space && !AsciiText::IsBlank(*request.Space);
  if (hasSpace == request.AllSpaces) {
    throw ArgumentError("repair clear requires exactly one scope: --space <space> or --all-spaces.",
                        "request");
  }
  if (request.DryRun == request.Force) {
    throw ArgumentError("repair clear requires exactly one action: --dry-run or --force.",
                        "request");
  }
}

}  // namespace

RepairClearResult RepairClearService::Clear(const RepairClearRequest& request,
                                            IProgressSink<RepairProgress>* progress,
                                            std::stop_token stop) const {
  CheckRequest(request);
  ThrowIfCancellationRequested(stop);
  return ClearRun(request, progress, std::move(stop)).Run();
}

std::int64_t RepairClearService::StageAndDeleteShards(
    RawRepairShardStore& store, std::string_view workspaceRoot, std::string_view op,
    const std::vector<std::string>& hashes, const std::function<void()>& deleteMetadata,
    IProgressSink<RepairProgress>* sink, std::string_view message, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  const std::string stagingRoot = CreateRollbackStagingRoot(workspaceRoot, op);
  std::vector<RepairShardStagedDelete> staged;
  RepairMutationRollbackScope scope;
  try {
    const auto total = static_cast<std::int64_t>(hashes.size());
    RepairProgressReport::Send(sink, RepairProgressStage::Pruning, message, 0, total);
    std::int64_t done = 0;
    for (const std::string& hash : hashes) {
      ThrowIfCancellationRequested(stop);
      if (auto record = store.StageDeleteShard(hash, stagingRoot)) {
        staged.push_back(*record);
        scope.RegisterRollback([&store, record = *record] { store.RestoreStagedShard(record); });
      }
      ReportProgress(sink, RepairProgressStage::Pruning, ++done, total, 0, 0, message, kClearFileStep);
    }
    if (deleteMetadata) deleteMetadata();
    scope.Commit();
  } catch (...) {
    RepairRunService::AbortOrThrowCombined(scope, std::current_exception());
    throw;
  }
  PurgeStagedShards(store, staged);
  return static_cast<std::int64_t>(staged.size());
}

void RepairClearService::ReportProgress(IProgressSink<RepairProgress>* sink,
                                        RepairProgressStage stage, std::int64_t current,
                                        std::int64_t total, std::int64_t currentBytes,
                                        std::int64_t totalBytes, std::string_view message,
                                        std::int64_t step) {
  if (!sink || total <= 0) return;
  if (current != total && (step <= 0 || current % step != 0)) return;
  RepairProgressReport::Send(sink, stage, message, current, total, currentBytes, totalBytes);
}

}  // namespace kovra
