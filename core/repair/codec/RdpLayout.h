#pragma once

#include <cstdint>
#include <string>

#include "core/repair/codec/RdpVariant.h"

namespace kovra {

// The shard geometry of one repair group. A shard is its w segments one after the other; a data
// slot holds a chunk file's compressed bytes followed by zeros up to ShardSize, and both parity
// shards are exactly ShardSize bytes. An immutable value.
struct RdpLayout {
  std::int32_t SegmentCount = 0;
  std::int32_t SegmentSize = 0;
  std::int32_t ShardSize = 0;

  // The layout of a group of `variant` whose longest member has `maxDataLength` bytes (0 when
  // every member is a virtual zero): segments of ceil(maxDataLength / w) bytes, at least 1.
  // ArgumentOutOfRangeError (parameter "maxDataLength") for a negative length or a segment above
  // 2^31 - 1 bytes; ArithmeticOverflowError when the shard size does not fit 32 bits.
  static RdpLayout Create(const RdpVariant& variant, std::int64_t maxDataLength);

  bool operator==(const RdpLayout&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
