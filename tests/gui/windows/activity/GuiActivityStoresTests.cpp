#include <gtest/gtest.h>

#include "core/common/KovraErrors.h"
#include "gui/windows/activity/GuiActivitySettingsStore.h"
#include "gui/windows/activity/SqliteGuiActivityStore.h"
#include "gui/support/KovraWorkspace.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::KovraWorkspace;
using test::ReadFile;
using test::WriteFile;

class ActivityStoresTest : public ::testing::Test {
 protected:
  std::string SettingsPath() const { return paths_.GetActivitySettingsPath(workspace_.Str()); }

  KovraWorkspace workspace_;
  KovraGuiPathService paths_;
  GuiActivitySettingsStore settings_{paths_};
  SqliteGuiActivityStore store_{paths_};
};

TEST_F(ActivityStoresTest, ReadsSettingsTheWayKovraDoes) {
  struct Case {
    const char* name;
    const char* json;
    GuiActivityReadState state;
    void (*check)(const GuiActivitySettings&);
  };
  const Case cases[] = {
      {"comments only", "// note\n{ /* none */ }", GuiActivityReadState::Ready,
       [](const GuiActivitySettings& s) { EXPECT_EQ(s, GuiActivitySettings::CreateDefault()); }},
      {"list limits", R"({"maxListLimit": 20, "defaultListLimit": 50,})", GuiActivityReadState::Ready,
       [](const GuiActivitySettings& s) {
         EXPECT_EQ(s.MaxListLimit, 20);
         EXPECT_EQ(s.DefaultListLimit, 50);
       }},
      {"zero list limit", R"({"maxListLimit": 0})", GuiActivityReadState::Ready,
       [](const GuiActivitySettings& s) { EXPECT_EQ(s.MaxListLimit, 500); }},
      {"failure mode", R"({"failureMode": "strict", "enabled": true})", GuiActivityReadState::Ready,
       [](const GuiActivitySettings& s) {
         EXPECT_EQ(s.FailureMode, "bestEffort");
         EXPECT_TRUE(s.Enabled);
       }},
      {"wrong types", R"({"enabled": "yes", "retentionDays": 1.5, "maxEntries": {"enabled": true}})",
       GuiActivityReadState::Ready,
       [](const GuiActivitySettings& s) {
         EXPECT_FALSE(s.Enabled);
         EXPECT_EQ(s.RetentionDays, 180);
         EXPECT_EQ(s.MaxEntries, 100000);
       }},
      {"unknown nested then enabled", R"({"x": [1, {"enabled": false}], "enabled": true})",
       GuiActivityReadState::Ready, [](const GuiActivitySettings& s) { EXPECT_TRUE(s.Enabled); }},
      {"array root", "[1]", GuiActivityReadState::SettingsBroken, nullptr},
      {"broken", "{\"enabled\": ", GuiActivityReadState::SettingsBroken, nullptr},
  };
  for (const Case& c : cases) {
    WriteFile(SettingsPath(), c.json);
    const GuiActivitySettingsLoadResult result = settings_.Load(workspace_.Str());
    EXPECT_EQ(result.State, c.state) << c.name;
    EXPECT_EQ(result.SettingsPath, SettingsPath());
    if (c.check) {
      c.check(result.Settings);
    } else {
      EXPECT_TRUE(result.Message.has_value()) << c.name;
      EXPECT_EQ(result.Settings, GuiActivitySettings::CreateDefault()) << c.name;
    }
  }
  WriteFile(SettingsPath(), "[1]");
  EXPECT_EQ(settings_.Load(workspace_.Str()).Message, "settings.json could not be parsed.");
  EXPECT_EQ(settings_.Load(" ").State, GuiActivityReadState::NoWorkspace);
}

TEST_F(ActivityStoresTest, SetEnabledChangesOnlyTheSwitchOrWritesTheTemplate) {
  std::filesystem::remove(SettingsPath());
  GuiActivitySettingsUpdateResult result = settings_.SetEnabled(workspace_.Str(), true);
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(ReadFile(SettingsPath()), GuiActivitySettings::CreateTemplateJson(true));
  EXPECT_TRUE(result.Settings.Enabled);

  WriteFile(SettingsPath(),
            "{\"zzz\": {\"keep\": [1, 2]}, // comment\n\"enabled\": true, \"retentionDays\": 3, "
            "\"enabled\": true, \"name\": \"caf\xC3\xA9\",}");
  result = settings_.SetEnabled(workspace_.Str(), false);
  EXPECT_TRUE(result.Succeeded);
  EXPECT_EQ(ReadFile(SettingsPath()),
            "{\n  \"zzz\": {\n    \"keep\": [\n      1,\n      2\n    ]\n  },\n  \"enabled\": "
            "false,\n  \"retentionDays\": 3,\n  \"name\": \"caf\\u00e9\"\n}\n");
  EXPECT_EQ(result.Settings.RetentionDays, 3);

  WriteFile(SettingsPath(), "{\"retentionDays\": 4}");
  settings_.SetEnabled(workspace_.Str(), true);
  EXPECT_EQ(ReadFile(SettingsPath()), "{\n  \"retentionDays\": 4,\n  \"enabled\": true\n}\n");

  WriteFile(SettingsPath(), "[true]");
  result = settings_.SetEnabled(workspace_.Str(), true);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_EQ(result.State, GuiActivityReadState::SettingsBroken);
  EXPECT_EQ(result.Message, "settings.json root must be an object.");
  EXPECT_EQ(ReadFile(SettingsPath()), "[true]");

  test::TempDir plain;
  EXPECT_EQ(settings_.SetEnabled(plain.Str(), true).Message, "This folder is not a Kovra workspace.");
  EXPECT_EQ(settings_.SetEnabled(plain.Str() + "/gone", true).Message,
            "The working folder no longer exists.");
  EXPECT_FALSE(std::filesystem::exists(plain.Path() / ".kovra"));
}

TEST_F(ActivityStoresTest, ReadsTheLogKovraRecordedWithoutChangingIt) {
  ASSERT_TRUE(settings_.SetEnabled(workspace_.Str(), true).Succeeded);
  workspace_.Write("a.txt", "alpha");
  workspace_.Run({"save"});
  workspace_.Run({"history"});
  workspace_.Run({"save"});
  const std::string db = paths_.GetActivityDbPath(workspace_.Str());
  const auto before = workspace_.RepositoryBytes();

  const GuiActivityStatus status = store_.LoadStatus(workspace_.Str());
  EXPECT_EQ(status.State, GuiActivityReadState::Ready) << status.Message.value_or("");
  EXPECT_TRUE(status.IsRecordingEnabled);
  EXPECT_EQ(std::to_string(status.EntryCount),
            workspace_.Query(db, "SELECT COUNT(*) FROM activity_entries;").at(0));
  EXPECT_EQ(status.HeadId, workspace_.Query(db, "SELECT value FROM activity_meta WHERE key = 'head_id';").at(0));
  EXPECT_EQ(status.HeadHash.size(), 64u);
  EXPECT_GE(status.EntryCount, 3);

  const auto entries = store_.ListEntries(workspace_.Str(), 1, 100);
  std::vector<std::string> rows;
  for (const GuiActivityEntry& entry : entries) {
    rows.push_back(entry.Id + "|" + entry.CommandLine + "|" + entry.Result + "|" +
                   std::to_string(entry.ExitCode));
    EXPECT_EQ(entry.ShortId, SqliteGuiActivityStore::ShortId(entry.Id, 12));
    EXPECT_EQ(entry.DisplayIndex, 1 + static_cast<std::int64_t>(rows.size()) - 1);
  }
  EXPECT_EQ(rows, workspace_.Query(db, "SELECT id, command_line, result, exit_code FROM "
                                       "activity_entries ORDER BY started_utc_ticks DESC, id DESC "
                                       "LIMIT 100 OFFSET 1;"));
  EXPECT_EQ(workspace_.ChangedSince(before), std::vector<std::string>{});

  EXPECT_THROW(store_.ListEntries(" ", -1, 10), ArgumentOutOfRangeError);
  EXPECT_TRUE(store_.ListEntries(workspace_.Str(), 0, 0).empty());
  ASSERT_EQ(test::RunProcess({"/usr/bin/sqlite3", db, "PRAGMA user_version = 2;"}).exitCode, 0);
  EXPECT_EQ(store_.LoadStatus(workspace_.Str()).Message,
            "Unsupported activity DB schema version: 2.");
  EXPECT_TRUE(store_.ListEntries(workspace_.Str(), 0, 10).empty());
}

TEST_F(ActivityStoresTest, ReportsMissingPiecesAsStates) {
  EXPECT_EQ(store_.LoadStatus("").State, GuiActivityReadState::NoWorkspace);
  test::TempDir plain;
  EXPECT_EQ(store_.LoadStatus(plain.Str()).Message, "This folder is not a Kovra workspace.");
  std::filesystem::remove_all(workspace_.Path() / ".kovra/activity");
  EXPECT_EQ(store_.LoadStatus(workspace_.Str()).Message, "No activity data yet.");
  WriteFile(SettingsPath(), "{}");
  EXPECT_EQ(store_.LoadStatus(workspace_.Str()).State, GuiActivityReadState::NoDatabase);
  WriteFile(SettingsPath(), "{");
  EXPECT_EQ(store_.LoadStatus(workspace_.Str()).State, GuiActivityReadState::SettingsBroken);
  EXPECT_EQ(SqliteGuiActivityStore::ShortId("0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 12), "0193a1b2c3d4");
  EXPECT_EQ(SqliteGuiActivityStore::ShortId("0193a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 40),
            "0193a1b2c3d47e5f8a9b0c1d2e3f4a5b");
}

}  // namespace
}  // namespace kovra::gui
