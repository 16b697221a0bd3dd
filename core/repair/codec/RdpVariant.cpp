/*
 * Keeps the codings in one constant table and finds a row by linear search on its text. Both
 * accessors hand out references into that table, so nothing is copied.
 */
#include "core/repair/codec/RdpVariant.h"

#include <array>

#include "core/cas/manifestdb/ManifestRecordText.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

// Columns are kind, segments per shard, data slots and parity slots: rdp_6_2 cuts each shard in 3
// and has 6 + 2 = 8 shards.
const std::array<RdpVariant, 4> kVariants = {{
    {"rdp_10_2", 4, 10, 2},
    {"rdp_6_2", 3, 6, 2},
    {"rdp_4_2", 3, 4, 2},
    {"rdp_2_2", 2, 2, 2},
}};

}  // namespace

const RdpVariant& RdpVariant::FromKind(std::string_view kind) {
  for (const auto& variant : kVariants) {
    if (variant.Kind == kind) return variant;
  }
  throw ArgumentError("Unknown RDP variant: " + std::string(kind), "kind");
}

std::span<const RdpVariant> RdpVariant::All() { return kVariants; }

std::string RdpVariant::ToString() const {
  return ManifestRecordText("RdpVariant")
      .Add("Kind", Kind)
      .Add("SegmentCount", SegmentCount)
      .Add("DataShardCount", DataShardCount)
      .Add("ParityShardCount", ParityShardCount)
      .Add("TotalShardCount", TotalShardCount())
      .Str();
}

}  // namespace kovra
