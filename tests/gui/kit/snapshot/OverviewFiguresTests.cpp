#include <gtest/gtest.h>

#include "gui/kit/snapshot/OverviewFigures.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(OverviewFiguresTest, FormatsBytesInStepsOf1024) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1000, "1,000 B"},
      {1023, "1,023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {5LL << 30, "5.0 GB"},
      {3LL << 40, "3.0 TB"},
      {2048LL << 50, "2048.0 PB"},
      {-5, "-5"},
      {-123456, "-123,456"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(OverviewFigures::FormatBytes(bytes), text) << bytes;
  EXPECT_EQ(OverviewFigures::FormatCount(1234567), "1,234,567");
}

TEST(OverviewFiguresTest, SplitsATotalSizeAtItsLastBlank) {
  using Parts = OverviewFigures::TotalSizeParts;
  const std::pair<const char*, Parts> cases[] = {
      {"1.5 KB", {"1.5", " ", "KB"}},
      {"1,000 B", {"1,000", " ", "B"}},
      {"a b c", {"a b", " ", "c"}},
      {"-5", {"-5", "", ""}},
      {"", {"", "", ""}},
      {" KB", {" KB", "", ""}},
      {"12 ", {"12 ", "", ""}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(OverviewFigures::SplitTotalSize(text), parts) << text;
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
