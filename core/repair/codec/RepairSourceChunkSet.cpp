/*
 * Renders a chunk set as record text; the snapshot is turned into text first and added as one
 * field.
 */
#include "core/repair/codec/RepairSourceChunkSet.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSourceChunkSet::ToString() const {
  return ManifestRecordText("RepairSourceChunkSet")
      .Add("Snapshot", Snapshot.ToString())
      .Add("Chunks", Chunks)
      .Add("SourceTotalBytes", SourceTotalBytes)
      .Str();
}

}  // namespace kovra
