#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kovra {

// One of the four fixed codings of a repair group: how many data slots it has and in how many
// segments each shard is cut (w, also the degree of the field GF(2^w) of the second parity).
// repair.db stores a group's coding by `Kind`, and every later encode or recovery of the group
// looks the variant up again by that text, so the table below must never change. An immutable
// value; safe from any thread.
struct RdpVariant {
  std::string Kind;
  std::int32_t SegmentCount = 0;
  std::int32_t DataShardCount = 0;
  std::int32_t ParityShardCount = 0;

  std::int32_t TotalShardCount() const noexcept { return DataShardCount + ParityShardCount; }

  // The variant whose Kind equals `kind` exactly (case-sensitive). ArgumentError "Unknown RDP
  // variant: <kind>" (parameter "kind") otherwise.
  static const RdpVariant& FromKind(std::string_view kind);
  // The four variants in their search order: rdp_10_2, rdp_6_2, rdp_4_2, rdp_2_2.
  static std::span<const RdpVariant> All();

  bool operator==(const RdpVariant&) const = default;
  std::string ToString() const;
};

}  // namespace kovra
