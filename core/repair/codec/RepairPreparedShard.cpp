/*
 * Renders a prepared parity shard as record text, adding its fields in the order of their
 * declaration.
 */
#include "core/repair/codec/RepairPreparedShard.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairPreparedShard::ToString() const {
  return ManifestRecordText("RepairPreparedShard")
      .Add("ShardIndex", ShardIndex)
      .Add("ShardHash", ShardHash)
      .Add("ShardLength", ShardLength)
      .Str();
}

}  // namespace kovra
