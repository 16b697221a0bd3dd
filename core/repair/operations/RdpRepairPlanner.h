#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RdpLayout.h"
#include "core/repair/codec/RdpRepairPlan.h"
#include "core/repair/codec/RdpVariant.h"
#include "core/repair/codec/RepairSourceChunkSet.h"
#include "core/repair/database/RdpExistingGroup.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

// Plans the parity groups of one snapshot: reuses the existing complete groups whose real
// members are all chunk files of the source with the same lengths (the lowest row id wins a
// shared chunk), then cuts the remaining chunk files, in order of compressed size, into new
// groups of 1 to 10 members, each coded with the smallest variant that holds it and padded with
// virtual-zero slots.
//
// A pure computation: reads only its arguments, writes nothing, runs on the caller's thread and
// calls the progress sink (stage Planning) synchronously from it; the sink's failures propagate.
// Equal inputs give equal plans.
class RdpRepairPlanner {
 public:
  // `source` chunk ids must be distinct ignoring case (ArgumentError otherwise); the fingerprint
  // is kept unchanged; `existingGroups` may come in any order. Layout failures of a chunk too
  // large for a group propagate (RdpLayout::Create).
  static RdpRepairPlan CreatePlan(const RepairSourceChunkSet& source,
                                  const std::string& sourceFingerprint,
                                  std::span<const RdpExistingGroup> existingGroups,
                                  IProgressSink<RepairProgress>* progress);

  // The sizes of the new groups for `count` uncovered chunks: runs of 10, then the rest, except
  // that a rest of one turns the last 10 + 1 into 6 + 5.
  static std::vector<std::int32_t> PartitionActualCounts(std::int64_t count);
  // The smallest variant with at least `actualCount` data slots. ArgumentOutOfRangeError
  // (parameter "actualCount") below 1.
  static const RdpVariant& VariantForActualCount(std::int32_t actualCount);
  // The text that identifies a new group by its coding and content:
  // "snapshot_local_rdp_repair_v1|1|<kind>|<shard size>|<segment size>|<member>|...", a member
  // written "<index>:zero" or "<index>:<chunk id>:<raw length>:<compressed length>".
  static std::string BuildGroupKey(const std::string& codingKind, const RdpLayout& layout,
                                   std::span<const RdpRepairPlanMember> members);
  // A new group of `actualMembers` (at least one). ArgumentError otherwise.
  static RdpRepairPlanGroup CreateNewPlanGroup(
      std::span<const RepairSourceChunk* const> actualMembers);
};

}  // namespace kovra
