/*
 * Converts between a chunk file's stored length and the fixed shard length of its group, refusing
 * sizes that do not fit instead of cutting or filling them silently.
 */
#include "core/repair/RepairReconstructionService.h"

#include <fmt/format.h>

#include <limits>

#include "core/common/KovraErrors.h"

namespace kovra {

std::vector<std::uint8_t> RepairReconstructionService::Pad(std::vector<std::uint8_t> bytes,
                                                           std::int32_t shardSize) {
  // A negative shard size counts as 0, so only empty input passes then. With size 8, five bytes
  // gain three zeros and nine bytes throw.
  const std::size_t size = shardSize < 0 ? 0 : static_cast<std::size_t>(shardSize);
  if (bytes.size() > size) {
    throw InvalidDataError(fmt::format(
        "Compressed object exceeds RDP shard size: actual={}, shard={}.", bytes.size(), shardSize));
  }
  bytes.resize(size, 0);
  return bytes;
}

std::vector<std::uint8_t> RepairReconstructionService::Truncate(std::span<const std::uint8_t> bytes,
                                                                std::int64_t expectedLength) {
  // The range is tested first because a negative length would turn into a huge value in the
  // unsigned comparison below.
  if (expectedLength < 0 || expectedLength > std::numeric_limits<std::int32_t>::max()) {
    throw InvalidDataError(
        fmt::format("Unsupported recovered compressed object length: {}.", expectedLength));
  }
  if (bytes.size() < static_cast<std::size_t>(expectedLength)) {
    throw InvalidDataError(
        fmt::format("Recovered compressed object is shorter than expected: actual={}, expected={}.",
                    bytes.size(), expectedLength));
  }
  return {bytes.begin(), bytes.begin() + expectedLength};
}

}  // namespace kovra
