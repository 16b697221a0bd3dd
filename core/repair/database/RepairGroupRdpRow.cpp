/*
 * Builds the text of a group row from its stored values, without recomputing or checking any of
 * them. The defaulted equality takes in a new field by itself, but this chain must be extended by
 * hand, at the place where the field should appear.
 */
#include "core/repair/database/RepairGroupRdpRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairGroupRdpRow::ToString() const {
  return ManifestRecordText("RepairGroupRdpRow")
      .Add("Id", Id)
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
      .Add("Status", Status)
      .Add("CreatedAt", CreatedAt)
      .Str();
}

}  // namespace kovra
