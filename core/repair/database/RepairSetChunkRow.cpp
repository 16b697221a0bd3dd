/*
 * Builds the text of a set-to-chunk link from its four values, without looking up the group or the
 * slot.
 */
#include "core/repair/database/RepairSetChunkRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSetChunkRow::ToString() const {
  return ManifestRecordText("RepairSetChunkRow")
      .Add("RepairSetId", RepairSetId)
      .Add("ChunkHash", ChunkHash)
      .Add("GroupId", GroupId)
      .Add("MemberIndex", MemberIndex)
      .Str();
}

}  // namespace kovra
