/*
 * Builds the text of a repair log entry, passing the fields through as they are except RepairedAt,
 * whose tick count goes through UtcTicks::FormatRoundTrip first, so the text shows a formatted
 * time and not a bare number.
 */
#include "core/repair/database/RepairRunLogEntry.h"

#include "core/cas/manifestdb/ManifestRecordText.h"
#include "core/common/UtcTicks.h"

namespace kovra {

std::string RepairRunLogEntry::ToString() const {
  return ManifestRecordText("RepairRunLogEntry")
      .Add("RepairSetId", RepairSetId)
      .Add("SourceSnapshotId", SourceSnapshotId)
      .Add("SourceChunkHash", SourceChunkHash)
      .Add("SourceChunkLength", SourceChunkLength)
      .Add("OldState", OldState)
      .Add("Status", Status)
      .Add("Reason", Reason)
      .Add("RepairedAt", UtcTicks::FormatRoundTrip(RepairedAt))
      .Str();
}

}  // namespace kovra
