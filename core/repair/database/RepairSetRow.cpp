/*
 * Builds the text of a set row in two steps, so that a derived record can reuse the field list
 * under its own title. ToString supplies the title and finishes the text, while AppendFields only
 * adds to a builder the caller owns.
 */
#include "core/repair/database/RepairSetRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSetRow::ToString() const {
  ManifestRecordText text("RepairSetRow");
  AppendFields(text);
  return text.Str();
}

// Leaves the text open by not calling Str, so the caller can add more fields. A field added here
// also shows up in the summary's text.
void RepairSetRow::AppendFields(ManifestRecordText& text) const {
  text.Add("Id", Id)
      .Add("SourceSnapshotId", SourceSnapshotId)
      .Add("Space", Space)
      .Add("SourceFingerprint", SourceFingerprint)
      .Add("SourceChunkCount", SourceChunkCount)
      .Add("SourceTotalBytes", SourceTotalBytes)
      .Add("SourceCasPhysicalBytes", SourceCasPhysicalBytes)
      .Add("RepairShardBytes", RepairShardBytes)
      .Add("PaddingBytes", PaddingBytes)
      .Add("SegmentPaddingBytes", SegmentPaddingBytes)
      .Add("GroupCount", GroupCount)
      .Add("DataShardCount", DataShardCount)
      .Add("ParityShardCount", ParityShardCount)
      .Add("VirtualZeroCount", VirtualZeroCount)
      .Add("SourceVerifiedAt", SourceVerifiedAt)
      .Add("SourceState", SourceState)
      .Add("StrategyId", StrategyId)
      .Add("AlgorithmId", AlgorithmId)
      .Add("ChunkerId", ChunkerId)
      .Add("AlgorithmVersion", AlgorithmVersion)
      .Add("Status", Status)
      .Add("CreatedAt", CreatedAt)
      .Add("CompletedAt", CompletedAt);
}

}  // namespace kovra
