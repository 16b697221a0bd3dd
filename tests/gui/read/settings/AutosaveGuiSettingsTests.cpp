#include "gui/read/settings/AutosaveGuiSettings.h"

#include <gtest/gtest.h>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(AutosaveGuiSettingsTest, IntervalsGoDownToTheNearestStep) {
  const std::pair<int, int> cases[] = {
      {1, 1},   {3, 3},   {5, 5},     {10, 10}, {15, 15}, {30, 30}, {60, 60},
      {2, 1},   {4, 3},   {7, 5},     {14, 10}, {29, 15}, {45, 30}, {1000, 60},
      {0, 1},   {-5, 1},  {INT32_MIN, 1}, {INT32_MAX, 60}, {59, 30}, {9, 5},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(AutosaveGuiSettings::NormalizeIntervalMinutes(input), expected) << input;
  }
}

TEST(AutosaveGuiSettingsTest, ScanModeAndDetailAcceptTheirWordInAnyCase) {
  struct Case {
    std::optional<std::string_view> value;
    const char* scanMode;
    const char* detail;
  };
  const Case cases[] = {
      {" FULL ", "full", "standard"}, {"Full", "full", "standard"},
      {"fast", "default", "standard"}, {std::nullopt, "default", "standard"},
      {"", "default", "standard"},    {"Detail", "default", "detail"},
      {"\tdetail\n", "default", "detail"}, {"fully", "default", "standard"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutosaveGuiSettings::NormalizeScanMode(c.value), c.scanMode);
    EXPECT_EQ(AutosaveGuiSettings::NormalizeDetail(c.value), c.detail);
  }
}

TEST(AutosaveGuiSettingsTest, CloneNormalizesWithoutChangingTheSource) {
  AutosaveGuiSettings source;
  source.Enabled = true;
  source.AutoNoteEnabled = false;
  source.IntervalMinutes = 7;
  source.ScanMode = "FULL";
  source.Detail = "Detail";
  const AutosaveGuiSettings clone = source.CloneNormalized();
  EXPECT_TRUE(clone.Enabled);
  EXPECT_FALSE(clone.AutoNoteEnabled);
  EXPECT_EQ(clone.IntervalMinutes, 5);
  EXPECT_EQ(clone.ScanMode, "full");
  EXPECT_EQ(clone.Detail, "detail");
  EXPECT_EQ(source.IntervalMinutes, 7);
  EXPECT_EQ(source.ScanMode, "FULL");
  EXPECT_EQ(AutosaveGuiSettings::CreateDefault(), AutosaveGuiSettings::CreateDefault().CloneNormalized());
}

}  // namespace
}  // namespace kovra::gui
