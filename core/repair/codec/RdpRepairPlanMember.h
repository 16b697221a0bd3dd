#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One data slot of a planned group. A virtual-zero slot holds no chunk file and counts as zero
// bytes: no id, lengths 0. An immutable value.
struct RdpRepairPlanMember {
  std::int32_t MemberIndex = 0;
  std::optional<std::string> ChunkHash;
  std::int32_t SourceLength = 0;      // raw length
  std::int64_t CompressedLength = 0;  // size of the stored chunk file
  bool IsVirtualZero = false;

  bool operator==(const RdpRepairPlanMember&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
