/*
 * Counts a plan's groups by coding kind and renders the plan as record text. The totals are
 * printed as stored, while the four per-kind counts at the end are worked out from Groups.
 */
#include "core/repair/codec/RdpRepairPlan.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::int64_t RdpRepairPlan::Count(std::string_view codingKind) const {
  std::int64_t count = 0;
  // The match is exact, including case. Each call walks all groups, so ToString makes four passes;
  // a group of another kind appears in none of those four counts.
  for (const auto& group : Groups) count += group.CodingKind == codingKind ? 1 : 0;
  return count;
}

std::string RdpRepairPlan::ToString() const {
  return ManifestRecordText("RdpRepairPlan")
      .Add("Snapshot", Snapshot.ToString())
      .Add("SourceFingerprint", SourceFingerprint)
      .Add("SourceChunkCount", SourceChunkCount)
      .Add("SourceTotalBytes", SourceTotalBytes)
      .Add("SourceCasPhysicalBytes", SourceCasPhysicalBytes)
      .Add("RepairShardBytes", RepairShardBytes)
      .Add("PaddingBytes", PaddingBytes)
      .Add("SegmentPaddingBytes", SegmentPaddingBytes)
      .Add("GroupCount", GroupCount)
      .Add("ReusedGroupCount", ReusedGroupCount)
      .Add("NewGroupCount", NewGroupCount)
      .Add("DataShardCount", DataShardCount)
      .Add("ParityShardCount", ParityShardCount)
      .Add("VirtualZeroCount", VirtualZeroCount)
      .Add("Groups", Groups)
      .Add("Rdp10_2GroupCount", Rdp10_2GroupCount())
      .Add("Rdp6_2GroupCount", Rdp6_2GroupCount())
      .Add("Rdp4_2GroupCount", Rdp4_2GroupCount())
      .Add("Rdp2_2GroupCount", Rdp2_2GroupCount())
      .Str();
}

}  // namespace kovra
