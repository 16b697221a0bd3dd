/*
 * Extends a set row into a summary and prints the inherited fields before its own.
 */
#include "core/repair/database/RepairSetSummary.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

RepairSetSummary RepairSetSummary::FromRow(const RepairSetRow& row) {
  RepairSetSummary summary;
  // Assigns only the base part, so the summary's own fields keep their defaults. TapeCount and
  // SkippedChunkCount therefore stay 0.
  static_cast<RepairSetRow&>(summary) = row;
  summary.RawRepairBytes = row.RepairShardBytes;
  summary.StoredRepairBytes = row.RepairShardBytes;
  return summary;
}

std::string RepairSetSummary::ToString() const {
  ManifestRecordText text("RepairSetSummary");
  AppendFields(text);
  return text.Add("TapeCount", TapeCount)
      .Add("SkippedChunkCount", SkippedChunkCount)
      .Add("RawRepairBytes", RawRepairBytes)
      .Add("StoredRepairBytes", StoredRepairBytes)
      .Str();
}

}  // namespace kovra
