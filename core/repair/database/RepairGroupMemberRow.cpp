/*
 * Builds the text of a member row by passing its fields one by one to a ManifestRecordText, so a
 * field added to the struct needs an Add call here too.
 */
#include "core/repair/database/RepairGroupMemberRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairGroupMemberRow::ToString() const {
  return ManifestRecordText("RepairGroupMemberRow")
      .Add("Id", Id)
      .Add("GroupId", GroupId)
      .Add("MemberIndex", MemberIndex)
      .Add("ChunkHash", ChunkHash)
      .Add("SourceLength", SourceLength)
      .Add("CompressedLength", CompressedLength)
      .Add("IsVirtualZero", IsVirtualZero)
      .Str();
}

}  // namespace kovra
