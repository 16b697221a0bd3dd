#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// What RdpCodec::Recover hands back: every shard of the group, the lost ones rebuilt, each
// exactly ShardSize bytes. An immutable value owned by the caller.
struct RdpRecoverResult {
  std::vector<std::vector<std::uint8_t>> DataShards;    // all data slots, in slot order
  std::vector<std::vector<std::uint8_t>> ParityShards;  // P first, then Q
  std::int32_t MissingDataShardCount = 0;
  std::int32_t MissingParityShardCount = 0;

  bool operator==(const RdpRecoverResult&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
