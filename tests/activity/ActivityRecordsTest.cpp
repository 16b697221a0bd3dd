#include <gtest/gtest.h>

#include <memory>

#include "core/activity/ActivityEntry.h"
#include "core/activity/ActivityStatus.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(ActivityRecordsTest, ShortIdDropsHyphensAndCuts) {
  ActivityEntry entry;
  entry.Id = "0192a4f0-5c3e-7abc-9def-0123456789ab";
  EXPECT_EQ(entry.ShortId(12), "0192a4f05c3e");
  EXPECT_EQ(entry.ShortId(36), "0192a4f05c3e7abc9def0123456789ab");
  EXPECT_EQ(entry.ShortId(0), "");
  EXPECT_EQ(entry.ShortId(-3), "");
}

TEST(ActivityRecordsTest, EntryEqualityTellsAbsentFromEmptyErrorMessage) {
  ActivityEntry a;
  a.Id = "x";
  a.CommandLine = "version";
  ActivityEntry b = a;
  EXPECT_EQ(a, b);
  b.ErrorMessage = "";
  EXPECT_NE(a, b);
  EXPECT_NE(a.ToString().find(", ErrorMessage = , PrevHash = "), std::string::npos);
  EXPECT_EQ(a.ToString().rfind("ActivityEntry { Id = x, StartedUtcTicks = 0", 0), 0u);
}

TEST(ActivityRecordsTest, StatusComparesSettingsByIdentityAndDerivesPrunedPrefix) {
  ActivityStatus a;
  a.Settings = std::make_shared<const ActivitySettings>();
  ActivityStatus b = a;
  EXPECT_EQ(a, b);
  b.Settings = std::make_shared<const ActivitySettings>();
  EXPECT_NE(a, b);

  a.RetainedFromId = "   ";
  EXPECT_FALSE(a.HasPrunedPrefix());
  a.PrunedUntilUtcTicks = 1;
  EXPECT_TRUE(a.HasPrunedPrefix());
  EXPECT_NE(a.ToString().find(", HasPrunedPrefix = True }"), std::string::npos);
}

}  // namespace
}  // namespace kovra
