#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One RepairGroupMember row of repair.db: a data slot of a group. An immutable value.
struct RepairGroupMemberRow {
  std::int64_t Id = 0;
  std::int64_t GroupId = 0;
  std::int32_t MemberIndex = 0;
  std::optional<std::string> ChunkHash;  // absent for a virtual zero
  std::int32_t SourceLength = 0;
  std::int64_t CompressedLength = 0;
  bool IsVirtualZero = false;

  bool operator==(const RepairGroupMemberRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
