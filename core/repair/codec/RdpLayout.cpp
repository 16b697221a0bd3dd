/*
 * Computes the segment and shard sizes of a repair group from its longest member, rounding up so
 * that this member fits. The limits are checked in 64 bits before the sizes are narrowed.
 */
#include "core/repair/codec/RdpLayout.h"

#include <limits>

#include "core/cas/manifestdb/ManifestRecordText.h"
#include "core/common/KovraErrors.h"

namespace kovra {

RdpLayout RdpLayout::Create(const RdpVariant& variant, std::int64_t maxDataLength) {
  if (maxDataLength < 0) {
    throw ArgumentOutOfRangeError("Max data length must be >= 0.", "maxDataLength");
  }
  const std::int64_t w = variant.SegmentCount;
  if (w < 1) {
    throw ArgumentError("The RDP variant '" + variant.Kind + "' has no segments per shard.",
                        "variant");
  }
  // Written so that lengths close to the 64-bit limit cannot overflow the rounding.
  std::int64_t segmentSize = maxDataLength / w + (maxDataLength % w != 0 ? 1 : 0);
  // A group with a longest length of 0 still gets one byte per segment, which RdpCodec requires.
  if (segmentSize < 1) segmentSize = 1;
  if (segmentSize > std::numeric_limits<std::int32_t>::max()) {
    throw ArgumentOutOfRangeError("RDP segment size exceeds supported in-memory buffer length.",
                                  "maxDataLength");
  }
  // A segment can pass its own limit while the shard does not: 4 segments of 600,000,000 bytes
  // make 2,400,000,000.
  const std::int64_t shardSize = segmentSize * w;
  if (shardSize > std::numeric_limits<std::int32_t>::max()) {
    throw ArithmeticOverflowError("The RDP shard size of " + std::to_string(shardSize) +
                                  " bytes does not fit a 32-bit length.");
  }
  return RdpLayout{static_cast<std::int32_t>(w), static_cast<std::int32_t>(segmentSize),
                   static_cast<std::int32_t>(shardSize)};
}

std::string RdpLayout::ToString() const {
  return ManifestRecordText("RdpLayout")
      .Add("SegmentCount", SegmentCount)
      .Add("SegmentSize", SegmentSize)
      .Add("ShardSize", ShardSize)
      .Str();
}

}  // namespace kovra
