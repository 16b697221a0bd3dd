/*
 * Finds the longest stored chunk file of a planned group and renders the group as record text,
 * members last.
 */
#include "core/repair/codec/RdpRepairPlanGroup.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::int64_t RdpRepairPlanGroup::MaxCompressedLength() const noexcept {
  // Starting from 0 covers a group without members or with virtual zeros only. Lengths 100 and 250
  // beside a virtual zero give 250; a virtual slot is skipped whatever length it carries.
  std::int64_t longest = 0;
  for (const auto& member : Members) {
    if (!member.IsVirtualZero && member.CompressedLength > longest)
      longest = member.CompressedLength;
  }
  return longest;
}

std::string RdpRepairPlanGroup::ToString() const {
  return ManifestRecordText("RdpRepairPlanGroup")
      .Add("GroupKey", GroupKey)
      .Add("CodingKind", CodingKind)
      .Add("DataSlotCount", DataSlotCount)
      .Add("ParitySlotCount", ParitySlotCount)
      .Add("ActualDataCount", ActualDataCount)
      .Add("VirtualZeroCount", VirtualZeroCount)
      .Add("ShardSize", ShardSize)
      .Add("SegmentSize", SegmentSize)
      .Add("SourceCasBytes", SourceCasBytes)
      .Add("PaddedDataBytes", PaddedDataBytes)
      .Add("RepairShardBytes", RepairShardBytes)
      .Add("PaddingBytes", PaddingBytes)
      .Add("Reused", Reused)
      .Add("ExistingGroupId", ExistingGroupId)
      .Add("Members", Members)
      .Str();
}

}  // namespace kovra
