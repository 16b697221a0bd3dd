#include "core/repair/operations/RepairGroupEncoder.h"

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/repair/codec/RdpCodec.h"
#include "core/repair/codec/RdpLayout.h"
#include "core/repair/codec/RdpVariant.h"
#include "core/repair/stores/CompressedCasObjectStore.h"

namespace kovra {

std::array<std::span<const std::uint8_t>, 2> RepairGroupEncoder::Encode(
    const RdpRepairPlanGroup& group, std::stop_token stop) {
  const RdpVariant& variant = RdpVariant::FromKind(group.CodingKind);
  const RdpCodec codec(variant);
  const RdpLayout layout{variant.SegmentCount, group.SegmentSize, group.ShardSize};
  const auto slotCount = static_cast<std::size_t>(variant.DataShardCount);
  if (slots_.size() < slotCount) slots_.resize(slotCount);
  // A slot's view covers only the bytes this group put there; the rest counts as zeros.
  std::vector<std::span<const std::uint8_t>> views(slotCount);
  for (const RdpRepairPlanMember& member : group.Members) {
    ThrowIfCancellationRequested(stop);
    if (member.IsVirtualZero || !member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
      continue;
    }
    if (member.MemberIndex < 0 || member.MemberIndex >= variant.DataShardCount) {
      throw InvalidDataError(fmt::format("RDP group member index {} is outside the {} data slots.",
                                         member.MemberIndex, variant.DataShardCount));
    }
    const auto slot = static_cast<std::size_t>(member.MemberIndex);
    const std::size_t length =
        store_.LoadCompressedObjectInto(*member.ChunkHash, slots_[slot], stop);
    if (static_cast<std::int64_t>(length) != member.CompressedLength) {
      throw InvalidDataError(
          fmt::format("Normal CAS compressed length mismatch for {}: expected={}, actual={}.",
                      *member.ChunkHash, member.CompressedLength, length));
    }
    views[slot] = std::span<const std::uint8_t>(slots_[slot]).first(length);
  }
  codec.EncodeInto(views, layout, parity_);
  return {parity_[0], parity_[1]};
}

}  // namespace kovra
