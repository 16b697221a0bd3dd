#include "core/repair/codec/RdpLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/common/KovraErrors.h"
#include "core/repair/codec/RdpVariant.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

using testing::StrEq;
using testing::ThrowsMessage;

TEST(RdpVariantTest, FromKindFindsTheFourVariantsExactly) {
  struct Row {
    const char* kind;
    int w, data;
  };
  for (const Row& row : {Row{"rdp_10_2", 4, 10}, Row{"rdp_6_2", 3, 6}, Row{"rdp_4_2", 3, 4},
                         Row{"rdp_2_2", 2, 2}}) {
    const RdpVariant& variant = RdpVariant::FromKind(row.kind);
    EXPECT_EQ(variant.SegmentCount, row.w) << row.kind;
    EXPECT_EQ(variant.DataShardCount, row.data) << row.kind;
    EXPECT_EQ(variant.ParityShardCount, 2) << row.kind;
    EXPECT_EQ(variant.TotalShardCount(), row.data + 2) << row.kind;
  }
  EXPECT_EQ(RdpVariant::FromKind("rdp_10_2").ToString(),
            "RdpVariant { Kind = rdp_10_2, SegmentCount = 4, DataShardCount = 10, "
            "ParityShardCount = 2, TotalShardCount = 12 }");
  for (const char* kind : {"RDP_10_2", "rdp_3_2", ""}) {
    EXPECT_THAT([&] { RdpVariant::FromKind(kind); },
                ThrowsMessage<ArgumentError>(StrEq(std::string("Unknown RDP variant: ") + kind)));
  }
}

TEST(RdpLayoutTest, SegmentsAreTheLongestMemberSplitInWRoundedUp) {
  struct Row {
    const char* kind;
    std::int64_t longest;
    std::int32_t segment, shard;
  };
  for (const Row& row : {
           Row{"rdp_2_2", 2, 1, 2},
           Row{"rdp_4_2", 4, 2, 6},
           Row{"rdp_10_2", 10, 3, 12},
           Row{"rdp_10_2", 12, 3, 12},
           Row{"rdp_10_2", 13, 4, 16},
           Row{"rdp_2_2", 0, 1, 2},
           Row{"rdp_6_2", 0, 1, 3},
           Row{"rdp_10_2", 0, 1, 4},
       }) {
    const auto layout = RdpLayout::Create(RdpVariant::FromKind(row.kind), row.longest);
    EXPECT_EQ(layout, (RdpLayout{RdpVariant::FromKind(row.kind).SegmentCount, row.segment,
                                 row.shard}))
        << row.kind << " " << row.longest;
  }
}

TEST(RdpLayoutTest, RefusesLengthsOutsideThe32BitBuffers) {
  const RdpVariant& wide = RdpVariant::FromKind("rdp_10_2");
  EXPECT_THAT([&] { RdpLayout::Create(wide, -1); },
              ThrowsMessage<ArgumentOutOfRangeError>(StrEq("Max data length must be >= 0.")));
  EXPECT_THAT([&] { RdpLayout::Create(wide, 4 * (std::int64_t{1} << 31)); },
              ThrowsMessage<ArgumentOutOfRangeError>(
                  StrEq("RDP segment size exceeds supported in-memory buffer length.")));
  EXPECT_THROW(RdpLayout::Create(wide, 4 * ((std::int64_t{1} << 31) - 1)),
               ArithmeticOverflowError);
  EXPECT_THROW(RdpLayout::Create(wide, INT64_MAX), ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace kovra
