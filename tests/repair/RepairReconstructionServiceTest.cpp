/*
 * Checks the two length adjustments around shard reconstruction: Pad brings a compressed object up
 * to the shard size with zeros, and Truncate cuts a recovered shard back to the recorded length,
 * so the padding doesn't end up in the object.
 */
#include "core/repair/RepairReconstructionService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RepairReconstructionServiceTest, PadFillsWithZerosUpToTheShardSize) {
  EXPECT_EQ(RepairReconstructionService::Pad({1, 2, 3}, 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(RepairReconstructionService::Pad({1, 2}, 3), (Bytes{1, 2, 0}));
  EXPECT_EQ(RepairReconstructionService::Pad({}, 2), (Bytes{0, 0}));
  // Caught by hand because the message is checked as well: four bytes can't fit a shard of three,
  // and cutting them would lose data.
  try {
    RepairReconstructionService::Pad({1, 2, 3, 4}, 3);
    ADD_FAILURE() << "a longer object was padded";
  } catch (const InvalidDataError& e) {
    EXPECT_STREQ(e.what(), "Compressed object exceeds RDP shard size: actual=4, shard=3.");
  }
}

TEST(RepairReconstructionServiceTest, TruncateCutsToTheRecordedLength) {
  const Bytes bytes{9, 8, 7};
  EXPECT_EQ(RepairReconstructionService::Truncate(bytes, 3), bytes);
  EXPECT_EQ(RepairReconstructionService::Truncate(bytes, 1), (Bytes{9}));
  EXPECT_TRUE(RepairReconstructionService::Truncate(bytes, 0).empty());
  struct Row {
    std::int64_t expected;
    std::string message;
  };
  for (const Row& row : {
           // 2147483648 is one more than a signed 32-bit integer holds. It also exceeds the three
           // bytes present, yet the range message is expected, so the range check must come first.
           Row{-1, "Unsupported recovered compressed object length: -1."},
           Row{2147483648, "Unsupported recovered compressed object length: 2147483648."},
           Row{4, "Recovered compressed object is shorter than expected: actual=3, expected=4."},
       }) {
    try {
      RepairReconstructionService::Truncate(bytes, row.expected);
      ADD_FAILURE() << row.expected;
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace kovra
