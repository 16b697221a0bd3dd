#include "gui/read/settings/AutosaveGuiSettingsService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/common/KovraErrors.h"
#include "support/TempDir.h"
#include "support/WithoutPermissionOverride.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

class AutosaveGuiSettingsServiceTest : public ::testing::Test {
 protected:
  AutosaveGuiSettingsServiceTest() { fs::create_directories(Repo()); }
  fs::path Repo() const { return workspace_.Path() / ".kovra"; }
  fs::path NewFile() const { return Repo() / "autosave_setting.json"; }
  fs::path OldFile() const { return Repo() / "gui.json"; }
  std::set<std::string> RepoNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Repo())) names.insert(e.path().filename());
    return names;
  }

  TempDir workspace_;
  KovraGuiPathService paths_;
  AutosaveGuiSettingsService service_{paths_};
};

AutosaveGuiSettings Make(bool enabled, int interval, bool note, const char* scan,
                         const char* detail) {
  AutosaveGuiSettings s;
  s.Enabled = enabled;
  s.IntervalMinutes = interval;
  s.AutoNoteEnabled = note;
  s.ScanMode = scan;
  s.Detail = detail;
  return s;
}

TEST_F(AutosaveGuiSettingsServiceTest, LoadsEachMemberOfTheRightTypeAndKeepsDefaultsForTheRest) {
  struct Case {
    const char* content;
    AutosaveGuiSettings expected;
  };
  const Case cases[] = {
      {R"({"autosave":{"enabled":true,"intervalMinutes":15,"autoNoteEnabled":false,"scanMode":"Full","detail":"DETAIL"}})",
       Make(true, 15, false, "full", "detail")},
      {R"({"autosave":{"enabled":true,"intervalMinutes":5.5,"scanMode":"full"}})",
       Make(true, 1, true, "full", "standard")},
      {R"({"autosave":{"enabled":true,"intervalMinutes":5.0,"detail":"detail"}})",
       Make(true, 1, true, "default", "detail")},
      {R"({"autosave":{"intervalMinutes":"5","autoNoteEnabled":false}})",
       Make(false, 1, false, "default", "standard")},
      {R"({"autosave":{"intervalMinutes":1e1}})", Make(false, 1, true, "default", "standard")},
      {R"({"autosave":{"intervalMinutes":4294967301}})", Make(false, 1, true, "default", "standard")},
      {R"({"autosave":{"intervalMinutes":-2147483649}})", Make(false, 1, true, "default", "standard")},
      {R"({"autosave":{"intervalMinutes":44}})", Make(false, 30, true, "default", "standard")},
      {R"({"autosave":{"enabled":1,"autoNoteEnabled":"false","scanMode":7,"detail":null}})",
       Make(false, 1, true, "default", "standard")},
      {R"({"autosave":{"Enabled":true,"IntervalMinutes":60},"other":1})",
       Make(false, 1, true, "default", "standard")},
      {R"([{"autosave":{"enabled":true}}])", Make(false, 1, true, "default", "standard")},
      {R"({"autosave":"enabled"})", Make(false, 1, true, "default", "standard")},
      {R"({"autosave":{"enabled":true},})", Make(false, 1, true, "default", "standard")},
      {"", Make(false, 1, true, "default", "standard")},
  };
  for (const Case& c : cases) {
    WriteFile(NewFile(), c.content);
    EXPECT_EQ(service_.Load(workspace_.Str()), c.expected) << c.content;
  }
}

TEST_F(AutosaveGuiSettingsServiceTest, SavesTheNormalizedMembersInOrderByteExact) {
  const AutosaveGuiSettings settings = Make(true, 45, false, " FULL", "Detail ");
  service_.Save("  " + workspace_.Str() + " ", &settings);
  EXPECT_EQ(ReadFile(NewFile()),
            "{\n  \"autosave\": {\n    \"enabled\": true,\n    \"intervalMinutes\": 30,\n"
            "    \"autoNoteEnabled\": false,\n    \"scanMode\": \"full\",\n"
            "    \"detail\": \"detail\"\n  }\n}");
  EXPECT_EQ(service_.Load(workspace_.Str()), settings.CloneNormalized());
  EXPECT_EQ(RepoNames(), (std::set<std::string>{"autosave_setting.json"}));

  service_.Save(workspace_.Str(), nullptr);
  EXPECT_EQ(service_.Load(workspace_.Str()), AutosaveGuiSettings::CreateDefault());
}

TEST_F(AutosaveGuiSettingsServiceTest, MovesTheFormerFileToTheNewName) {
  WriteFile(OldFile(), R"({"autosave":{"enabled":true,"intervalMinutes":10}})");
  EXPECT_EQ(service_.Load(workspace_.Str()), Make(true, 10, true, "default", "standard"));
  EXPECT_EQ(RepoNames(), (std::set<std::string>{"autosave_setting.json"}));
}

TEST_F(AutosaveGuiSettingsServiceTest, PrefersTheNewFileAndSaveRemovesTheFormerOne) {
  WriteFile(NewFile(), R"({"autosave":{"intervalMinutes":3}})");
  WriteFile(OldFile(), R"({"autosave":{"intervalMinutes":60}})");
  EXPECT_EQ(service_.Load(workspace_.Str()).IntervalMinutes, 3);
  EXPECT_EQ(ReadFile(OldFile()), R"({"autosave":{"intervalMinutes":60}})");
  const AutosaveGuiSettings settings = Make(false, 5, true, "default", "standard");
  service_.Save(workspace_.Str(), &settings);
  EXPECT_EQ(RepoNames(), (std::set<std::string>{"autosave_setting.json"}));
}

TEST(AutosaveGuiSettingsServiceNoRepoTest, AFolderWithoutRepositoryGetsDefaultsAndNoFile) {
  TempDir workspace;
  KovraGuiPathService paths;
  const AutosaveGuiSettingsService service(paths);
  const AutosaveGuiSettings settings = Make(true, 60, false, "full", "detail");
  for (const std::string& folder : {workspace.Str(), std::string(), std::string("   ")}) {
    service.Save(folder, &settings);
    EXPECT_EQ(service.Load(folder), AutosaveGuiSettings::CreateDefault()) << folder;
  }
  EXPECT_TRUE(fs::is_empty(workspace.Path()));
  // A file named .kovra is no repository folder either.
  WriteFile(workspace / ".kovra", "");
  EXPECT_FALSE(AutosaveGuiSettingsService::WorkspaceLooksInitialized(workspace.Str()));
  service.Save(workspace.Str(), &settings);
  EXPECT_EQ(ReadFile(workspace / ".kovra"), "");
}

TEST_F(AutosaveGuiSettingsServiceTest, AFailedSaveKeepsTheOldFile) {
  const AutosaveGuiSettings first = Make(true, 10, true, "default", "standard");
  service_.Save(workspace_.Str(), &first);
  fs::permissions(Repo(), fs::perms::owner_read | fs::perms::owner_exec);
  const AutosaveGuiSettings second = Make(false, 60, false, "full", "detail");
  test::RunWithoutPermissionOverride(
      [&] { EXPECT_THROW(service_.Save(workspace_.Str(), &second), KovraError); });
  EXPECT_EQ(service_.Load(workspace_.Str()), first);
  fs::permissions(Repo(), fs::perms::owner_all);
}

}  // namespace
}  // namespace kovra::gui
