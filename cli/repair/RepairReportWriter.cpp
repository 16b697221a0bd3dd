/*
 * Renders the results of repair operations as plain text blocks, ready to print. Each formatter
 * fills a local Lines buffer from top to bottom and returns its text, leaving early when the
 * result has nothing further to show, such as a missing repair set. The estimate block embeds the
 * plan and sample blocks, and the size and ratio helpers keep numbers alike across reports.
 * Nothing is read or written besides the arguments, so the figures are those the operation
 * supplied, apart from list lengths, ratios and the tally of rebuildable chunks.
 */
#include "cli/repair/RepairReportWriter.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/SizeFormatter.h"

namespace kovra {
namespace {

std::string SizeText(std::int64_t bytes) { return SizeFormatter::FormatBytes(bytes); }

// Appends the lines one by one, each ended by "\n".
class Lines {
 public:
  // The format must be a constant that fmt can check against the argument types. Text known only
  // at run time therefore goes in as an argument to "{}", where braces inside it print as they
  // are.
  template <class... Args>
  Lines& Add(fmt::format_string<Args...> format, Args&&... args) {
    text_ += fmt::format(format, std::forward<Args>(args)...);
    text_ += '\n';
    return *this;
  }
  Lines& Blank() {
    text_ += '\n';
    return *this;
  }
  // Takes text that already has its line ends, such as the plan or sample blocks; an empty string
  // leaves no trace, not even a blank line.
  Lines& Raw(const std::string& text) {
    text_ += text;
    return *this;
  }
  // Moves the text out, so this is the last call on a Lines object.
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

// Lists in the reports show at most this many entries, then how many more there are.
constexpr std::size_t kListCap = 50;

// `count` is the full number of entries, not the number printed: 53 gives "... 3 more", while 50
// or fewer adds nothing.
void AddMore(Lines& out, std::size_t count) {
  if (count > kListCap) out.Add("  ... {} more", count - kListCap);
}

// The chunk store's damage, every file named, and what a repair run can do about it.
void AddDamagedChunks(Lines& out, const std::vector<RepairVerifyDamagedChunk>& damaged) {
  out.Add("Normal CAS damaged: {} chunk file{}.", damaged.size(), damaged.size() == 1 ? "" : "s");
  // The closing sentence depends on this tally. With 3 damaged chunks, 3 rebuildable gives the
  // first form, 0 the second, and 2 the mixed form "can rebuild 2 of them". Callers pass a list
  // that is not empty; for an empty one the first form would be chosen, since 0 equals 0.
  std::size_t rebuildable = 0;
  for (const RepairVerifyDamagedChunk& chunk : damaged) {
    if (chunk.Rebuildable) ++rebuildable;
    const char* beyond = chunk.Rebuildable ? "" : " [beyond the parity capacity]";
    // A missing file is listed without a reason; any other state is followed by the reason
    // reported for it.
    if (chunk.State == "missing") {
      out.Add("  - {} missing{}", chunk.ChunkHash, beyond);
    } else {
      out.Add("  - {} {}: {}{}", chunk.ChunkHash, chunk.State, chunk.Reason, beyond);
    }
  }
  if (rebuildable == damaged.size()) {
    out.Add("'kovra repair run' can rebuild {} within the parity capacity.",
            damaged.size() == 1 ? "it" : "them");
  } else if (rebuildable == 0) {
    out.Add("'kovra repair run' cannot rebuild {}: more is lost than the parity capacity covers.",
            damaged.size() == 1 ? "it" : "them");
  } else {
    out.Add("'kovra repair run' can rebuild {} of them within the parity capacity; the others are "
            "beyond it.",
            rebuildable);
  }
}

}  // namespace

std::string RepairReportWriter::FormatEstimate(const RepairEstimateResult& result, int workers) {
  const RepairSourceCleanCheckResult& check = result.CleanCheck;
  Lines out;
  out.Add("Repair estimate for {}", result.Snapshot.SnapshotId)
      .Blank()
      .Add("Source:")
      .Add("  space: {}", result.Snapshot.Space)
      .Add("  seq: {}", result.Snapshot.Seq)
      .Add("  chunks: {}", result.Source.Chunks.size())
      .Add("  size: {}", SizeText(result.Source.SourceTotalBytes))
      .Add("  clean check parallel: {}", workers)
      .Blank()
      .Add("Clean check:")
      .Add("  checked chunks: {}", check.CheckedChunks)
      .Add("  checked bytes: {}", SizeText(check.CheckedBytes))
      .Add("  missing chunks: {}", check.MissingChunks)
      .Add("  corrupted chunks: {}", check.CorruptedChunks);
  // FormatPlan brings its own leading blank line, so none is added here. The branch for a dirty
  // source never touches result.Plan and adds its blank line itself.
  if (check.IsClean()) return out.Raw(FormatPlan(result.Plan)).Take();
  return out.Blank()
      .Add("source snapshot is not clean.")
      .Raw(FormatSamples("missing samples", check.MissingSamples))
      .Raw(FormatSamples("corrupted samples", check.CorruptedSamples))
      .Add("repair estimate aborted.")
      .Take();
}

std::string RepairReportWriter::FormatPlan(const RdpRepairPlan& plan) {
  return Lines()
      .Blank()
      .Add("Strategy:")
      .Add("  snapshot_local_repair_v1")
      .Add("  algorithm: snapshot_local_rdp_repair_v1")
      .Add("  coding: RDP-family two-parity groups")
      .Add("  source fingerprint: {}", plan.SourceFingerprint)
      .Blank()
      .Add("Plan:")
      .Add("  rdp_10_2 groups: {}", plan.Count("rdp_10_2"))
      .Add("  rdp_6_2 groups: {}", plan.Count("rdp_6_2"))
      .Add("  rdp_4_2 groups: {}", plan.Count("rdp_4_2"))
      .Add("  rdp_2_2 groups: {}", plan.Count("rdp_2_2"))
      .Add("  groups total: {}", plan.GroupCount)
      .Add("  reused groups: {}", plan.ReusedGroupCount)
      .Add("  new groups: {}", plan.NewGroupCount)
      .Add("  virtual-zero slots: {}", plan.VirtualZeroCount)
      .Blank()
      .Add("Estimated:")
      .Add("  source logical bytes: {}", SizeText(plan.SourceTotalBytes))
      .Add("  source CAS physical bytes: {}", SizeText(plan.SourceCasPhysicalBytes))
      .Add("  repair shard bytes: {}", SizeText(plan.RepairShardBytes))
      .Add("  padding bytes: {}", SizeText(plan.PaddingBytes))
      .Add("  segment padding bytes: {}", SizeText(plan.SegmentPaddingBytes))
      .Add("  effective overhead: {}",
           FormatRatio(plan.RepairShardBytes, plan.SourceCasPhysicalBytes))
      .Take();
}

// The figures come from two places: group and shard counts and the shard bytes line from the
// prepare result, padding and physical size from its plan. The overhead uses the plan for both of
// its operands, so it need not be the quotient of the shard bytes printed above it.
std::string RepairReportWriter::FormatPrepare(const RepairPrepareResult& result, int workers) {
  Lines out;
  out.Add("Repair prepare for {}", result.Snapshot.SnapshotId)
      .Blank()
      .Add("RepairSet: {}", result.RepairSetId);
  // The line appears only on reuse; the "Created:" section below is printed in both cases.
  if (result.ReusedExistingRepairSet) out.Add("Reused existing complete RepairSet.");
  return out.Add("Source:")
      .Add("  space: {}", result.Snapshot.Space)
      .Add("  seq: {}", result.Snapshot.Seq)
      .Add("  chunks: {}", result.Source.Chunks.size())
      .Add("  logical size: {}", SizeText(result.Source.SourceTotalBytes))
      .Add("  CAS physical size: {}", SizeText(result.Plan.SourceCasPhysicalBytes))
      .Add("  clean check parallel: {}", workers)
      .Blank()
      .Add("Created:")
      .Add("  RDP groups: {}", result.GroupCount)
      .Add("  reused groups: {}", result.ReusedGroupCount)
      .Add("  new groups: {}", result.NewGroupCount)
      .Add("  parity shards: {}", result.RepairShardCount)
      .Add("  newly stored parity shards: {}", result.CreatedRepairShardCount)
      .Add("  repair shard bytes: {}", SizeText(result.RepairShardBytes))
      .Add("  padding bytes: {}", SizeText(result.Plan.PaddingBytes))
      .Add("  effective overhead: {}",
           FormatRatio(result.Plan.RepairShardBytes, result.Plan.SourceCasPhysicalBytes))
      .Take();
}

std::string RepairReportWriter::FormatStatus(const RepairStatusResult& result) {
  Lines out;
  out.Add("Repair status").Blank();
  if (result.Sets.empty()) return out.Add("No RepairSet found.").Take();
  // These point into result.Sets, which does not change during the call, so no strings are copied.
  // Both are set together, which is why testing previousSpace for null also protects the read of
  // previousSnapshot.
  const std::string* previousSpace = nullptr;
  const std::string* previousSnapshot = nullptr;
  for (const RepairSetSummary& set : result.Sets) {
    // Only the set just before is compared, so the list must arrive grouped by space and snapshot
    // to get one heading each. Snapshots A, A, B give two headings; A, B, A would give three. The
    // space is part of the test, so the same snapshot id in another space starts a new heading.
    if (!previousSpace || *previousSpace != set.Space ||
        *previousSnapshot != set.SourceSnapshotId) {
      out.Add("Snapshot {}", set.SourceSnapshotId).Add("  space: {}", set.Space);
    }
    previousSpace = &set.Space;
    previousSnapshot = &set.SourceSnapshotId;
    out.Add("  RepairSet {}", set.Id)
        .Add("    status: {}", set.Status)
        .Add("    strategy: {}", set.StrategyId)
        .Add("    algorithm: {}", set.AlgorithmId)
        .Add("    source chunks: {}", set.SourceChunkCount)
        .Add("    source logical size: {}", SizeText(set.SourceTotalBytes))
        .Add("    source CAS physical: {}", SizeText(set.SourceCasPhysicalBytes))
        .Add("    repair shard bytes: {}", SizeText(set.RepairShardBytes))
        .Add("    padding: {}", SizeText(set.PaddingBytes))
        .Add("    segment padding: {}", SizeText(set.SegmentPaddingBytes))
        .Add("    overhead: {}", FormatRatio(set.RepairShardBytes, set.SourceCasPhysicalBytes))
        .Add("    groups: {}", set.GroupCount)
        .Add("    data shards: {}", set.DataShardCount)
        .Add("    parity shards: {}", set.ParityShardCount)
        .Add("    virtual-zero slots: {}", set.VirtualZeroCount)
        .Add("    created: {}", set.CreatedAt);
    // A set without a completion time, or with a blank one, gets no line at all rather than an
    // empty value.
    if (set.CompletedAt && !AsciiText::IsBlank(*set.CompletedAt)) {
      out.Add("    completed: {}", *set.CompletedAt);
    }
  }
  return out.Take();
}

std::string RepairReportWriter::FormatRatio(std::int64_t numerator, std::int64_t denominator) {
  // Covers zero, which cannot be divided by, and negative sizes; an empty source thus reads "n/a".
  if (denominator < 1) return "n/a";
  // Both operands are converted before dividing, since an integer quotient would drop the
  // fraction: 125 of 1000 gives 0.125 and prints "12.50 %".
  const double ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
  return fmt::format("{:.2f} %", ratio * 100.0);
}

std::string RepairReportWriter::FormatSamples(std::string_view label,
                                              const std::vector<std::string>& samples) {
  // Returning nothing drops the label as well, so a source with only missing chunks shows no
  // "corrupted samples" heading. Entries are not cut at kListCap here.
  if (samples.empty()) return {};
  Lines out;
  out.Add("{}:", label);
  for (const auto& sample : samples) out.Add("  - {}", sample);
  return out.Take();
}

std::string RepairReportWriter::FormatVerify(const RepairVerifyResult& result) {
  Lines out;
  out.Add("Repair verify").Blank();
  if (!result.RepairSet) return out.Add("RepairSet not found.").Take();
  const RepairSetRow& set = *result.RepairSet;
  out.Add("RepairSet: {}", set.Id)
      .Add("Snapshot: {}", set.SourceSnapshotId)
      .Add("Space: {}", set.Space)
      .Add("Status: {}", set.Status)
      .Blank();
  // Ok decides alone: the lists of damaged chunks and issues are not looked at once it is set.
  if (result.Ok) return out.Add("OK").Take();
  // Damaged chunk files and faults in the repair data are separate findings and may occur
  // together. The blank line goes between the two blocks only when both are printed, and "repair
  // layer broken." appears only when there are issues, so damaged chunks alone do not blame the
  // repair data.
  if (!result.DamagedChunks.empty()) {
    AddDamagedChunks(out, result.DamagedChunks);
    if (!result.Issues.empty()) out.Blank();
  }
  if (result.Issues.empty()) return out.Take();
  out.Add("repair layer broken.");
  for (const std::string& issue : result.Issues) out.Add("  - {}", issue);
  return out.Take();
}

std::string RepairReportWriter::FormatRun(const RepairRunResult& result) {
  Lines out;
  out.Add("{}", result.DryRun ? "Repair dry-run" : "Repair run").Blank();
  if (!result.RepairSet) {
    out.Add("RepairSet not found.");
    // Without a set the identity comes from the result's snapshot; an empty id means there is none
    // to name, and both lines are left out.
    if (!result.Snapshot.SnapshotId.empty()) {
      out.Add("Snapshot: {}", result.Snapshot.SnapshotId).Add("Space: {}", result.Snapshot.Space);
    }
    return out.Take();
  }
  const RepairSetRow& set = *result.RepairSet;
  out.Add("RepairSet: {}", set.Id)
      .Add("Snapshot: {}", set.SourceSnapshotId)
      .Add("Space: {}", set.Space);
  // Run id and temp folder are shown when they have a value, whether or not this is a dry run.
  if (!AsciiText::IsBlank(result.RunId)) out.Add("RunId: {}", result.RunId);
  if (!AsciiText::IsBlank(result.RunTempRoot)) out.Add("Run temp: {}", result.RunTempRoot);
  out.Blank()
      .Add("Missing/corrupted normal chunks: {}", result.DamagedNormalChunks)
      .Add("Recoverable from repair data: {}", result.RecoverableChunks)
      .Add("Unrecoverable: {}", result.UnrecoverableChunks);
  if (!result.DryRun) out.Add("Repaired: {}", result.RepairedChunks);

  // Prints the chunks of one kind, in their order in result.Results. The heading waits for the
  // first match, so a kind without chunks leaves neither a heading nor a blank line.
  const auto section = [&](bool recoverable, std::string_view heading) {
    std::size_t count = 0;
    for (const RepairRunChunkResult& chunk : result.Results) {
      if (chunk.Recoverable != recoverable) continue;
      if (count == 0) out.Blank().Add("{}", heading);
      // The count rises before the cap is tested and goes on rising after it, because AddMore
      // needs the total: with 53 matches, 50 are listed and "... 3 more" follows. The cap counts
      // chunks, so reason lines come on top of it.
      if (++count > kListCap) continue;
      // " repaired" is added per chunk, so a recoverable chunk that was not rebuilt stays listed
      // without it.
      if (recoverable) {
        out.Add("  {} ({}){}", chunk.SourceChunkHash, chunk.OldState,
                chunk.Repaired ? " repaired" : "");
      } else {
        out.Add("  {} ({})", chunk.SourceChunkHash, chunk.OldState);
        if (chunk.Reason && !AsciiText::IsBlank(*chunk.Reason)) {
          out.Add("    reason: {}", *chunk.Reason);
        }
      }
    }
    AddMore(out, count);
  };
  section(true, "Recoverable:");
  section(false, "Unrecoverable:");
  return out.Take();
}

std::string RepairReportWriter::FormatPrune(const RepairPruneResult& result) {
  Lines out;
  out.Add("{}", result.DryRun ? "Repair prune dry-run" : "Repair prune completed")
      .Add("{}", result.DryRun ? "No repair data was deleted."
                               : "Orphan RepairSets, groups, and repair shards were deleted.")
      .Blank();
  // The label carries the full number of sets even when the list below is cut. An empty list still
  // prints its label with 0, unlike the sections of FormatRun.
  const auto sets = [&](std::string_view label, const std::vector<RepairSetSummary>& list) {
    out.Add("{}: {}", label, list.size());
    for (std::size_t i = 0; i < list.size() && i < kListCap; ++i) {
      out.Add("  RepairSet {}: snapshot={}, space={}, status={}", list[i].Id,
              list[i].SourceSnapshotId, list[i].Space, list[i].Status);
    }
    AddMore(out, list.size());
  };
  sets("Deleted-snapshot RepairSets", result.DeletedSnapshotSets);
  sets("Incomplete/broken RepairSets", result.IncompleteSets);
  out.Add("Orphan RepairGroups: {}", result.OrphanRepairGroupIds.size());
  // Groups and shards follow the same rule as the sets: full count first, at most kListCap
  // entries, then the rest as a number.
  for (std::size_t i = 0; i < result.OrphanRepairGroupIds.size() && i < kListCap; ++i) {
    out.Add("  RepairGroup {}", result.OrphanRepairGroupIds[i]);
  }
  AddMore(out, result.OrphanRepairGroupIds.size());
  out.Add("Orphan repair shards: {}", result.OrphanRepairChunks.size())
      .Add("Orphan repair shard bytes: {}", SizeText(result.OrphanRepairBytes));
  for (std::size_t i = 0; i < result.OrphanRepairChunks.size() && i < kListCap; ++i) {
    out.Add("  {}", result.OrphanRepairChunks[i]);
  }
  AddMore(out, result.OrphanRepairChunks.size());
  // The deletion counters are left out of a dry run, whose block ends with the list of shards.
  if (!result.DryRun) {
    out.Blank()
        .Add("Deleted RepairSet rows: {}", result.DeletedRepairSetRows)
        .Add("Deleted RepairGroup rows: {}", result.DeletedRepairGroupRows)
        .Add("Deleted repair shard files: {}", result.DeletedRepairShardFiles);
  }
  return out.Take();
}

std::string RepairReportWriter::FormatClear(const RepairClearResult& result) {
  Lines out;
  out.Add("{}", result.DryRun ? "Repair clear dry-run" : "Repair clear completed")
      .Add("Scope: {}", result.Scope)
      .Blank()
      .Add("RepairSet rows: {}", result.RepairSetRows)
      .Add("RepairGroup rows: {}", result.RepairGroupRows)
      .Add("RepairShard rows: {}", result.RepairShardRows)
      .Add("Repair shard files: {}", result.RepairShardFiles)
      .Add("Repair shard bytes: {}", SizeText(result.RepairShardBytes))
      .Blank();
  // The counts above are printed in both modes and tell what the scope holds; what follows tells
  // what was done. A dry run closes with one plain sentence in place of the deletion counters.
  if (result.DryRun) return out.Add("No repair data was deleted.").Take();
  return out.Add("Deleted RepairSet rows: {}", result.DeletedRepairSetRows)
      .Add("Deleted RepairGroup rows: {}", result.DeletedRepairGroupRows)
      .Add("Deleted repair shard files: {}", result.DeletedRepairShardFiles)
      .Take();
}

}  // namespace kovra
