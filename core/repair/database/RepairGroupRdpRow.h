#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One RepairGroup row of repair.db. GroupKey is the stored SHA-256 digest of the planner's key
// text, as 64 upper-case hexadecimal digits, never the key text itself. An immutable value.
struct RepairGroupRdpRow {
  std::int64_t Id = 0;
  std::string GroupKey;
  std::string CodingKind;  // an RdpVariant kind
  std::int32_t DataSlotCount = 0;
  std::int32_t ParitySlotCount = 0;
  std::int32_t ActualDataCount = 0;
  std::int32_t VirtualZeroCount = 0;
  std::int32_t ShardSize = 0;
  std::int32_t SegmentSize = 0;
  std::int64_t SourceCasBytes = 0;
  std::int64_t PaddedDataBytes = 0;
  std::int64_t RepairShardBytes = 0;
  std::int64_t PaddingBytes = 0;
  std::string Status;  // "building" or "complete"
  std::string CreatedAt;

  bool operator==(const RepairGroupRdpRow&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
