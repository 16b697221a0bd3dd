#include "core/repair/RepairGroupEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"
#include "core/repair/CompressedCasObjectStore.h"
#include "core/repair/RdpCodec.h"
#include "core/repair/RdpVariant.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

// Chunk files of chosen sizes in a bare store folder, and groups over them built by hand, so
// that one encoder meets a large group, then a smaller one, then the large one again.
class RepairGroupEncoderTest : public ::testing::Test {
 protected:
  // A chunk file of `size` bytes that are the same on every run; returns its id.
  std::string AddChunkFile(std::size_t size) {
    const std::string id = std::string(60, 'A') + std::to_string(1000 + ids_++);
    test::WriteFile(store_.GetChunkPath(id),
                    test::RandomBytes(size, static_cast<unsigned>(size) + ids_));
    return id;
  }

  // A group of `kind` whose slot i holds a new chunk file of sizes[i] bytes; size 0 is a virtual
  // zero, size -1 leaves the slot without a chunk.
  RdpRepairPlanGroup Group(const std::string& kind, const std::vector<int>& sizes) {
    const RdpVariant& variant = RdpVariant::FromKind(kind);
    RdpRepairPlanGroup group;
    group.CodingKind = kind;
    int largest = 1;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      RdpRepairPlanMember member;
      member.MemberIndex = static_cast<std::int32_t>(i);
      if (sizes[i] == 0) {
        member.IsVirtualZero = true;
      } else if (sizes[i] > 0) {
        member.ChunkHash = AddChunkFile(static_cast<std::size_t>(sizes[i]));
        member.CompressedLength = sizes[i];
        largest = std::max(largest, sizes[i]);
      }
      group.Members.push_back(member);
    }
    group.SegmentSize = (largest + variant.SegmentCount - 1) / variant.SegmentCount;
    group.ShardSize = group.SegmentSize * variant.SegmentCount;
    return group;
  }

  // The parity computed afresh from the files, the way a single encoding would.
  std::array<std::vector<std::uint8_t>, 2> Expected(const RdpRepairPlanGroup& group) {
    const RdpVariant& variant = RdpVariant::FromKind(group.CodingKind);
    std::vector<std::vector<std::uint8_t>> slots(static_cast<std::size_t>(variant.DataShardCount));
    for (const auto& member : group.Members) {
      if (member.ChunkHash)
        slots[member.MemberIndex] = store_.LoadCompressedObject(*member.ChunkHash);
    }
    std::vector<std::span<const std::uint8_t>> views(slots.begin(), slots.end());
    return RdpCodec(variant).Encode(views,
                                    {variant.SegmentCount, group.SegmentSize, group.ShardSize});
  }

  test::TempDir root_;
  CompressedCasObjectStore store_{root_.Path().string()};
  unsigned ids_ = 0;
};

TEST_F(RepairGroupEncoderTest, KeptBuffersNeverLeakOneGroupsBytesIntoTheNext) {
  const std::vector<RdpRepairPlanGroup> groups{
      Group("rdp_10_2", {90000, 70001, 65536, 12, 80000, 1, 99999, 4096, 50000, 77777}),
      Group("rdp_10_2", {300, 0, 17, -1, 0, 5}),
      Group("rdp_4_2", {4000, 3999, 0, 1}),
      Group("rdp_10_2", {120000, 1, 0, 0, 0, 0, 0, 0, 0, 0}),
      Group("rdp_10_2", {10, 20}),
  };
  RepairGroupEncoder encoder(store_);
  for (std::size_t round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto parity = encoder.Encode(groups[i]);
      const auto expected = Expected(groups[i]);
      for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(std::vector<std::uint8_t>(parity[p].begin(), parity[p].end()), expected[p])
            << "round " << round << ", group " << i << ", parity " << p;
      }
    }
  }
}

TEST_F(RepairGroupEncoderTest, AChunkFileOfAnotherSizeThanPlannedFailsTheGroup) {
  RdpRepairPlanGroup group = Group("rdp_4_2", {500, 300});
  group.Members[1].CompressedLength = 301;
  RepairGroupEncoder encoder(store_);
  try {
    encoder.Encode(group);
    ADD_FAILURE() << "a changed chunk file was encoded";
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(std::string(e.what()), "Normal CAS compressed length mismatch for " +
                                         *group.Members[1].ChunkHash +
                                         ": expected=301, actual=300.");
  }
  group.Members[1].MemberIndex = 4;
  group.Members[1].CompressedLength = 300;
  EXPECT_THROW(encoder.Encode(group), InvalidDataError);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(encoder.Encode(Group("rdp_4_2", {5}), stop.get_token()), OperationCanceledError);
}

}  // namespace
}  // namespace kovra
