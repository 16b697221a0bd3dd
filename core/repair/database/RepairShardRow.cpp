/*
 * Builds the text of a shard row from its recorded values. The hash and length are printed as
 * stored and not checked against a shard file.
 */
#include "core/repair/database/RepairShardRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairShardRow::ToString() const {
  return ManifestRecordText("RepairShardRow")
      .Add("Id", Id)
      .Add("GroupId", GroupId)
      .Add("ShardIndex", ShardIndex)
      .Add("ShardHash", ShardHash)
      .Add("ShardLength", ShardLength)
      .Add("Status", Status)
      .Str();
}

}  // namespace kovra
