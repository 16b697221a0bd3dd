#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/activity/ActivitySettings.h"
#include "core/common/KovraPaths.h"
#include "support/TempDir.h"

namespace kovra {
namespace KOVRA_UNITY_ID {

TEST(ActivitySettingsTest, WritesTheTemplateWithByteOrderMarkOnlyWhenMissing) {
  test::TempDir dir;
  const std::string path = KovraPaths::GetActivitySettingsPath(dir.Str());

  const ActivitySettings loaded = ActivitySettings::LoadOrDefault(dir.Str());
  EXPECT_FALSE(loaded.Enabled);
  EXPECT_FALSE(std::filesystem::exists(path)) << "loading must not create the file";

  const ActivitySettings ensured = ActivitySettings::EnsureFile(dir.Str());
  EXPECT_EQ(ensured.MaxEntries, 100000);
  const std::string expected =
      "\xEF\xBB\xBF{\n"
      "  \"enabled\": false,\n"
      "  \"maxCommandLineChars\": 256,\n"
      "  \"maxErrorMessageChars\": 512,\n"
      "  \"retentionDays\": 180,\n"
      "  \"maxEntries\": 100000,\n"
      "  \"maxDatabaseBytes\": 134217728,\n"
      "  \"defaultListLimit\": 50,\n"
      "  \"maxListLimit\": 500,\n"
      "  \"shortIdChars\": 12,\n"
      "  \"pruneOnAppend\": true,\n"
      "  \"failureMode\": \"bestEffort\"\n"
      "}";
  EXPECT_EQ(test::ReadFile(path), expected);
  EXPECT_EQ(ActivitySettings::kTemplate.size(), 291u);

  // An existing file, even a broken one, is the user's: never rewritten.
  test::WriteFile(path, "{ \"enabled\": true, \"maxEntries\": 7 ");
  const ActivitySettings existing = ActivitySettings::EnsureFile(dir.Str());
  EXPECT_FALSE(existing.Enabled);
  EXPECT_EQ(test::ReadFile(path), "{ \"enabled\": true, \"maxEntries\": 7 ");
}

struct SettingsCase {
  const char* name;
  const char* json;
  bool enabled;
  int maxEntries;
  long long maxDatabaseBytes;
  int defaultListLimit;
  int maxListLimit;
  int shortIdChars;
  int maxCommandLineChars;
  int maxErrorMessageChars;
};

TEST(ActivitySettingsTest, ReadsLenientlyAndFallsBackValueByValue) {
  const SettingsCase cases[] = {
      {"only enabled", R"({"enabled": true})", true, 100000, 134217728, 50, 500, 12, 256, 512},
      {"enabled as text", R"({"enabled": "true"})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"enabled capitalised", R"({"Enabled": true})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries 0", R"({"maxEntries": 0})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries -5", R"({"maxEntries": -5})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries too big", R"({"maxEntries": 20000000})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries fraction", R"({"maxEntries": 250.0})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries exponent", R"({"maxEntries": 2.5e2})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"maxEntries kept", R"({"maxEntries": 250})", false, 250, 134217728, 50, 500, 12, 256, 512},
      {"bytes below range", R"({"maxDatabaseBytes": 1048575})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"bytes at range", R"({"maxDatabaseBytes": 1048576})", false, 100000, 1048576, 50, 500, 12, 256, 512},
      {"error chars 0 kept, command chars 31", R"({"maxErrorMessageChars": 0, "maxCommandLineChars": 31})",
       false, 100000, 134217728, 50, 500, 12, 256, 0},
      {"default above max list", R"({"maxListLimit": 20, "defaultListLimit": 30})", false, 100000,
       134217728, 50, 20, 12, 256, 512},
      {"short id 36", R"({"shortIdChars": 36})", false, 100000, 134217728, 50, 500, 36, 256, 512},
      {"short id 37", R"({"shortIdChars": 37})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"comments and trailing comma", "// mine\n{ /* on */ \"enabled\": true, \"maxEntries\": 9, }",
       true, 9, 134217728, 50, 500, 12, 256, 512},
      {"array root", R"([{"enabled": true}])", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"cut off", R"({"enabled": true, "maxEntries": 9)", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"invalid json", R"({"enabled": tru})", false, 100000, 134217728, 50, 500, 12, 256, 512},
      {"nested enabled ignored", R"({"other": {"enabled": true, "maxEntries": 3}})", false, 100000,
       134217728, 50, 500, 12, 256, 512},
      {"known key with object value, later keys apply",
       R"({"maxEntries": {"x": 1}, "enabled": true, "shortIdChars": 8})", true, 100000, 134217728,
       50, 500, 8, 256, 512},
      {"last acceptable duplicate wins", R"({"maxEntries": 5, "maxEntries": "x"})", false, 5,
       134217728, 50, 500, 12, 256, 512},
      {"byte-order mark", "\xEF\xBB\xBF{\"enabled\": true}", true, 100000, 134217728, 50, 500, 12, 256, 512},
  };
  for (const SettingsCase& c : cases) {
    test::TempDir dir;
    test::WriteFile(KovraPaths::GetActivitySettingsPath(dir.Str()), c.json);
    const ActivitySettings s = ActivitySettings::LoadOrDefault(dir.Str());
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.Enabled, c.enabled);
    EXPECT_EQ(s.MaxEntries, c.maxEntries);
    EXPECT_EQ(s.MaxDatabaseBytes, c.maxDatabaseBytes);
    EXPECT_EQ(s.DefaultListLimit, c.defaultListLimit);
    EXPECT_EQ(s.MaxListLimit, c.maxListLimit);
    EXPECT_EQ(s.ShortIdChars, c.shortIdChars);
    EXPECT_EQ(s.MaxCommandLineChars, c.maxCommandLineChars);
    EXPECT_EQ(s.MaxErrorMessageChars, c.maxErrorMessageChars);
    EXPECT_EQ(s.FailureMode, "bestEffort");
  }
}

TEST(ActivitySettingsTest, FailureModeIsAlwaysBestEffortAfterNormalising) {
  for (const char* json : {R"({"failureMode": "strict"})", R"({"failureMode": 3})"}) {
    const auto parsed = ActivitySettings::TryParse(json);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(ActivitySettings::Normalize(*parsed).FailureMode, "bestEffort");
  }
  EXPECT_EQ(ActivitySettings::TryParse(R"({"failureMode": "strict"})")->FailureMode, "strict");
  EXPECT_FALSE(ActivitySettings::TryParse("   "));
}

}  // namespace
}  // namespace kovra
