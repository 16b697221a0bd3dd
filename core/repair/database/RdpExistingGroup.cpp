/*
 * Renders a loaded group as record text: the group row as nested text, then its members and
 * shards.
 */
#include "core/repair/database/RdpExistingGroup.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RdpExistingGroup::ToString() const {
  return ManifestRecordText("RdpExistingGroup")
      .Add("Group", Group.ToString())
      .Add("Members", Members)
      .Add("Shards", Shards)
      .Str();
}

}  // namespace kovra
