#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/repair/codec/RdpRepairPlanMember.h"

namespace kovra {

// One planned group, new or reused. An immutable value.
struct RdpRepairPlanGroup {
  std::string GroupKey;  // new: the key text; reused: the stored digest in hexadecimal
  std::string CodingKind;
  std::int32_t DataSlotCount = 0;
  std::int32_t ParitySlotCount = 0;
  std::int32_t ActualDataCount = 0;  // members that are chunk files
  std::int32_t VirtualZeroCount = 0;
  std::int32_t ShardSize = 0;
  std::int32_t SegmentSize = 0;
  std::int64_t SourceCasBytes = 0;    // sum of the members' CompressedLength
  std::int64_t PaddedDataBytes = 0;   // ShardSize x DataSlotCount
  std::int64_t RepairShardBytes = 0;  // ShardSize x ParitySlotCount
  std::int64_t PaddingBytes = 0;      // PaddedDataBytes - SourceCasBytes, at least 0
  bool Reused = false;
  std::optional<std::int64_t> ExistingGroupId;  // set for a reused group
  std::vector<RdpRepairPlanMember> Members;     // every slot, in MemberIndex order

  // The largest CompressedLength of the members that are chunk files; 0 when there are none.
  std::int64_t MaxCompressedLength() const noexcept;

  bool operator==(const RdpRepairPlanGroup&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
