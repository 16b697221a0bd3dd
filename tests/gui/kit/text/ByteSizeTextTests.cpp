#include "gui/kit/text/ByteSizeText.h"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(ByteSizeTextTest, WritesBothFormsInStepsOf1024) {
  struct Case {
    std::int64_t bytes;
    const char* oneDecimal;
    const char* upToTwoDecimals;
  };
  const Case cases[] = {
      {0, "0 B", "0 B"},
      {1023, "1,023 B", "1,023 B"},
      {1024, "1.0 KB", "1 KB"},
      {1536, "1.5 KB", "1.5 KB"},
      {1280, "1.3 KB", "1.25 KB"},
      {1048575, "1024.0 KB", "1024 KB"},
      {2LL << 20, "2.0 MB", "2 MB"},
      {5LL << 30, "5.0 GB", "5 GB"},
      {3LL << 40, "3.0 TB", "3 TB"},
      {2048LL << 40, "2.0 PB", "2048 TB"},
      {2048LL << 50, "2048.0 PB", "2097152 TB"},
      {-5, "-5", "-5"},
      {-123456, "-123,456", "-123456"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ByteSizeText::OneDecimal(c.bytes), c.oneDecimal) << c.bytes;
    EXPECT_EQ(ByteSizeText::UpToTwoDecimals(c.bytes), c.upToTwoDecimals) << c.bytes;
  }
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
