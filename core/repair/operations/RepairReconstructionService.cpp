#include "core/repair/operations/RepairReconstructionService.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/repair/codec/RdpCodec.h"
#include "core/repair/codec/RdpLayout.h"
#include "core/repair/codec/RdpVariant.h"
#include "core/repair/database/RepairDb.h"

namespace kovra {
namespace {

using Slot = std::optional<std::vector<std::uint8_t>>;

constexpr std::string_view kReconstructionComplete = "complete";

// A slot that cannot be read is lost, not an error; only a requested cancellation ends the
// rebuild.
template <typename Load>
Slot LoadOrLost(const std::stop_token& stop, std::string* whyLost, Load load) {
  try {
    return load();
  } catch (const OperationCanceledError&) {
    if (stop.stop_requested()) throw;
  } catch (const std::exception& failure) {
    ThrowIfCancellationRequested(stop);
    if (whyLost != nullptr) *whyLost = failure.what();
  }
  return std::nullopt;
}

}  // namespace

RepairReconstructionService::RepairReconstructionService(std::string_view workspaceRoot,
                                                         const RepairDb& db)
    : db_(db), objects_(workspaceRoot), shards_(workspaceRoot) {}

std::vector<std::uint8_t> RepairReconstructionService::ReconstructCompressedObject(
    const RepairSetRow& repairSet, const RepairSetChunkRow& target, const RepairChunkIdSet& damaged,
    std::stop_token stop) const {
  if (target.RepairSetId != repairSet.Id) {
    throw InvalidDataError("RepairSetChunk does not belong to the selected RepairSet.");
  }
  const std::int64_t groupId = target.GroupId;
  const auto group = db_.GetRdpGroupById(groupId, stop);
  if (!group) throw InvalidDataError(fmt::format("RepairGroup {} was not found.", groupId));
  if (group->Status != kReconstructionComplete) {
    throw InvalidDataError(fmt::format("RepairGroup {} is not complete.", groupId));
  }
  const RdpVariant& variant = RdpVariant::FromKind(group->CodingKind);
  if (variant.DataShardCount != group->DataSlotCount ||
      variant.ParityShardCount != group->ParitySlotCount) {
    throw InvalidDataError(fmt::format("RepairGroup {} coding metadata does not match {}.", groupId,
                                       group->CodingKind));
  }
  const RdpLayout layout{variant.SegmentCount, group->SegmentSize, group->ShardSize};
  const RdpCodec codec(variant);
  const auto slotCount = static_cast<std::size_t>(group->DataSlotCount);

  const auto members = db_.ListRdpGroupMembers(groupId, stop);
  if (members.size() != slotCount) {
    throw InvalidDataError(fmt::format("RepairGroup {} has {} members; expected {}.", groupId,
                                       members.size(), group->DataSlotCount));
  }
  std::vector<const RepairGroupMemberRow*> bySlot(slotCount, nullptr);
  for (const RepairGroupMemberRow& member : members) {
    if (member.MemberIndex < 0 || static_cast<std::size_t>(member.MemberIndex) >= slotCount) {
      throw InvalidDataError(fmt::format("RepairGroup {} has out-of-range member index {}.",
                                         groupId, member.MemberIndex));
    }
    bySlot[static_cast<std::size_t>(member.MemberIndex)] = &member;
  }
  if (target.MemberIndex < 0 || static_cast<std::size_t>(target.MemberIndex) >= slotCount) {
    throw InvalidDataError(
        fmt::format("RepairSetChunk member index is out of range: {}.", target.MemberIndex));
  }
  const RepairGroupMemberRow* targetMember = bySlot[static_cast<std::size_t>(target.MemberIndex)];
  if (!targetMember) {
    throw InvalidDataError(fmt::format("RepairGroup {} is missing target member index {}.", groupId,
                                       target.MemberIndex));
  }
  if (targetMember->IsVirtualZero || !targetMember->ChunkHash ||
      !AsciiText::EqualsIgnoreCase(*targetMember->ChunkHash, target.ChunkHash)) {
    throw InvalidDataError("RepairSetChunk does not match its RepairGroupMember.");
  }

  std::vector<Slot> data(slotCount);
  std::vector<std::string> unreadable;
  int lostData = 0;
  for (std::size_t slot = 0; slot < slotCount; ++slot) {
    ThrowIfCancellationRequested(stop);
    if (!bySlot[slot]) {
      throw InvalidDataError(
          fmt::format("RepairGroup {} is missing member index {}.", groupId, slot));
    }
    std::string whyLost;
    data[slot] = LoadDataShardOrNull(*bySlot[slot], damaged, group->ShardSize, stop, &whyLost);
    if (!data[slot]) ++lostData;
    if (!whyLost.empty()) unreadable.push_back(std::move(whyLost));
  }
  std::vector<Slot> parity(static_cast<std::size_t>(group->ParitySlotCount));
  for (const RepairShardRow& shard : db_.ListRepairShardsByGroup(groupId, stop)) {
    if (shard.ShardIndex < 0 || shard.ShardIndex >= group->ParitySlotCount) {
      throw InvalidDataError(fmt::format("RepairGroup {} has out-of-range parity shard index {}.",
                                         groupId, shard.ShardIndex));
    }
    std::string whyLost;
    parity[static_cast<std::size_t>(shard.ShardIndex)] =
        LoadParityShardOrNull(shard, group->ShardSize, stop, &whyLost);
    if (!whyLost.empty()) unreadable.push_back(std::move(whyLost));
  }
  int lostParity = 0;
  for (const Slot& shard : parity) lostParity += shard ? 0 : 1;
  if (lostData + lostParity > group->ParitySlotCount) {
    // Which files were there but unreadable (a damaged chunk file, a link or FIFO in place of a
    // shard) is what the user has to mend.
    std::string message =
        fmt::format("RDP group {} has too many missing shards: data={}, parity={}, capacity={}.",
                    groupId, lostData, lostParity, group->ParitySlotCount);
    for (const std::string& why : unreadable) message += " Unreadable: " + why;
    throw InvalidDataError(message);
  }

  const auto recovered = codec.Recover(std::move(data), std::move(parity), layout);
  auto bytes = Truncate(recovered.DataShards[static_cast<std::size_t>(target.MemberIndex)],
                        targetMember->CompressedLength);
  objects_.ValidateCompressedObject(target.ChunkHash, bytes, targetMember->SourceLength);
  return bytes;
}

std::optional<std::vector<std::uint8_t>> RepairReconstructionService::LoadDataShardOrNull(
    const RepairGroupMemberRow& member, const RepairChunkIdSet& damaged, std::int32_t shardSize,
    std::stop_token stop, std::string* whyLost) const {
  if (member.IsVirtualZero) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(std::max(shardSize, 0)), 0);
  }
  if (!member.ChunkHash || AsciiText::IsBlank(*member.ChunkHash)) {
    throw InvalidDataError("Non-virtual RDP member has no chunk hash.");
  }
  if (damaged.Contains(*member.ChunkHash)) return std::nullopt;
  return LoadOrLost(stop, whyLost, [&]() -> Slot {
    auto bytes = objects_.LoadCompressedObject(*member.ChunkHash, stop);
    if (static_cast<std::int64_t>(bytes.size()) != member.CompressedLength) {
      if (whyLost != nullptr) {
        *whyLost = fmt::format("the chunk file '{}' holds {} bytes, not {}",
                               objects_.GetChunkPath(*member.ChunkHash), bytes.size(),
                               member.CompressedLength);
      }
      return std::nullopt;
    }
    return Pad(std::move(bytes), shardSize);
  });
}

std::optional<std::vector<std::uint8_t>> RepairReconstructionService::LoadParityShardOrNull(
    const RepairShardRow& shard, std::int32_t shardSize, std::stop_token stop,
    std::string* whyLost) const {
  if (shard.Status != kReconstructionComplete) return std::nullopt;
  return LoadOrLost(stop, whyLost, [&]() -> Slot {
    auto bytes = shards_.LoadShard(shard.ShardHash, stop);
    const auto length = static_cast<std::int64_t>(bytes.size());
    if (length != shardSize || length != shard.ShardLength) {
      if (whyLost != nullptr) {
        *whyLost = fmt::format("the repair shard {} holds {} bytes, not {}", shard.ShardHash,
                               length, shard.ShardLength);
      }
      return std::nullopt;
    }
    return bytes;
  });
}

std::vector<std::uint8_t> RepairReconstructionService::Pad(std::vector<std::uint8_t> bytes,
                                                           std::int32_t shardSize) {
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
