/*
 * Renders a recovery result as record text, with both shard lists ahead of the two counts of
 * shards that were missing.
 */
#include "core/repair/codec/RdpRecoverResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RdpRecoverResult::ToString() const {
  return ManifestRecordText("RdpRecoverResult")
      .Add("DataShards", DataShards)
      .Add("ParityShards", ParityShards)
      .Add("MissingDataShardCount", MissingDataShardCount)
      .Add("MissingParityShardCount", MissingParityShardCount)
      .Str();
}

}  // namespace kovra
