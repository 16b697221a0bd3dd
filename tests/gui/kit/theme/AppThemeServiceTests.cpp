#include "gui/kit/theme/AppThemeService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/common/KovraErrors.h"
#include "gui/support/ScopedUserFolders.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ReadFile;
using test::ScopedUserFolders;
using test::WriteFile;

QApplication* TheApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

TEST(AppThemeServiceTest, LoadsTheModeFromWhateverTheSettingsFileHolds) {
  struct Case {
    const char* content;
    AppThemeMode expected;
  };
  const Case cases[] = {
      {R"({"theme":"light"})", AppThemeMode::Light},
      {R"({"theme":"  LIGHT "})", AppThemeMode::Light},
      {R"({"theme":"System"})", AppThemeMode::System},
      {R"({"theme":"system","other":[1,2]})", AppThemeMode::System},
      {R"({"theme":"Dark"})", AppThemeMode::Dark},
      {R"({"theme":"auto"})", AppThemeMode::Dark},
      {R"({"theme":""})", AppThemeMode::Dark},
      {R"({"Theme":"light"})", AppThemeMode::Dark},
      {R"({"theme":2})", AppThemeMode::Dark},
      {R"({"theme":null})", AppThemeMode::Dark},
      {R"({"theme":["light"]})", AppThemeMode::Dark},
      {R"(["light"])", AppThemeMode::Dark},
      {R"({"theme":"light",})", AppThemeMode::Dark},
      {"not json at all", AppThemeMode::Dark},
      {"", AppThemeMode::Dark},
  };
  for (const Case& c : cases) {
    ScopedUserFolders folders;
    WriteFile(std::filesystem::path(folders.DataHome()) / "kovra/gui_settings.json", c.content);
    EXPECT_EQ(AppThemeService::LoadThemeMode(), c.expected) << c.content;
  }
}

TEST(AppThemeServiceTest, MissingOrUnreadableSettingsGiveDark) {
  ScopedUserFolders folders;
  EXPECT_EQ(AppThemeService::LoadThemeMode(), AppThemeMode::Dark);
  // A folder where the file should be cannot be read as settings.
  std::filesystem::create_directories(std::filesystem::path(folders.DataHome()) /
                                      "kovra/gui_settings.json");
  EXPECT_EQ(AppThemeService::LoadThemeMode(), AppThemeMode::Dark);
}

TEST(AppThemeServiceTest, SavesEachModeByteExactAndReadsItBack) {
  struct Case {
    AppThemeMode mode;
    const char* bytes;
    AppThemeMode loaded;
  };
  const Case cases[] = {
      {AppThemeMode::System, "{\n  \"theme\": \"system\"\n}", AppThemeMode::System},
      {AppThemeMode::Dark, "{\n  \"theme\": \"dark\"\n}", AppThemeMode::Dark},
      {AppThemeMode::Light, "{\n  \"theme\": \"light\"\n}", AppThemeMode::Light},
      {static_cast<AppThemeMode>(7), "{\n  \"theme\": \"dark\"\n}", AppThemeMode::Dark},
  };
  for (const Case& c : cases) {
    ScopedUserFolders folders;
    const std::filesystem::path folder = std::filesystem::path(folders.DataHome()) / "kovra";
    AppThemeService::SaveThemeMode(c.mode);
    EXPECT_EQ(ReadFile(folder / "gui_settings.json"), c.bytes);
    EXPECT_EQ(AppThemeService::LoadThemeMode(), c.loaded);
    // The replacement leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
  }
}

TEST(AppThemeServiceTest, SavingReplacesTheOldFileInPlace) {
  ScopedUserFolders folders;
  AppThemeService::SaveThemeMode(AppThemeMode::Light);
  AppThemeService::SaveThemeMode(AppThemeMode::System);
  EXPECT_EQ(AppThemeService::LoadThemeMode(), AppThemeMode::System);
}

TEST(AppThemeServiceTest, SettingsPathFollowsTheDataFolderThenTheConfigFolder) {
  ScopedUserFolders folders;
  EXPECT_EQ(AppThemeService::GetSettingsPath(), folders.DataHome() + "/kovra/gui_settings.json");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(AppThemeService::GetSettingsPath(),
            folders.Home() + "/.local/share/kovra/gui_settings.json");
  ::unsetenv("HOME");
  EXPECT_EQ(AppThemeService::GetSettingsPath(), folders.ConfigHome() + "/kovra/gui_settings.json");
}

TEST(AppThemeServiceTest, PalettesListTheSame36KeysInOrderWithValidColours) {
  const auto& dark = AppThemeService::DarkPalette();
  const auto& light = AppThemeService::LightPalette();
  ASSERT_EQ(dark.size(), 36u);
  ASSERT_EQ(light.size(), 36u);
  std::set<std::string> keys;
  for (size_t i = 0; i < dark.size(); ++i) {
    EXPECT_EQ(dark[i].Key, light[i].Key);
    keys.insert(dark[i].Key);
    EXPECT_TRUE(QColor(QString::fromStdString(dark[i].Value)).isValid()) << dark[i].Key;
    EXPECT_TRUE(QColor(QString::fromStdString(light[i].Value)).isValid()) << light[i].Key;
  }
  EXPECT_EQ(keys.size(), 36u);
}

TEST(AppThemeServiceTest, ApplyingAModeStoresEveryColourOfItsPalette) {
  struct Case {
    AppThemeMode mode;
    const std::vector<ThemeColor>* palette;
  };
  const Case cases[] = {{AppThemeMode::Light, &AppThemeService::LightPalette()},
                        {AppThemeMode::Dark, &AppThemeService::DarkPalette()},
                        {AppThemeMode::Light, &AppThemeService::LightPalette()}};
  for (const Case& c : cases) {
    AppThemeService::ApplyTheme(TheApp(), c.mode);
    for (const ThemeColor& entry : *c.palette) {
      EXPECT_EQ(AppThemeService::Color(*TheApp(), entry.Key),
                QColor(QString::fromStdString(entry.Value)))
          << entry.Key;
    }
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              QColor(QString::fromStdString(c.palette->front().Value)));
  }
  // Eight digits carry the alpha first.
  EXPECT_EQ(AppThemeService::Color(*TheApp(), "KovraTextDiffHoverOverlayColor").alpha(), 0x2A);
}

TEST(AppThemeServiceTest, SystemFallsBackToDarkWhenThePlatformReportsNoPreference) {
  // The offscreen platform has no desktop theme: it hands out Qt's fallback palette.
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::System);
  EXPECT_FALSE(AppThemeService::IsLightApplied(*TheApp()));
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::Light);
  EXPECT_TRUE(AppThemeService::IsLightApplied(*TheApp()));
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::Dark);
  EXPECT_FALSE(AppThemeService::IsLightApplied(*TheApp()));
}

TEST(AppThemeServiceTest, OnlyALightDesktopPaletteReportsLight) {
  struct Case {
    const char* name;
    QColor window;
    QColor text;
    bool light;
  };
  const Case cases[] = {
      {"Qt's fallback palette", QColor(0xEF, 0xEF, 0xEF), QColor(Qt::black), false},
      {"a light desktop theme", QColor(0xF6, 0xF5, 0xF4), QColor(0x2E, 0x34, 0x36), true},
      {"a dark desktop theme", QColor(0x24, 0x24, 0x24), QColor(0xFF, 0xFF, 0xFF), false},
  };
  for (const Case& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::WindowText, c.text);
    EXPECT_EQ(AppThemeService::PaletteReportsLight(palette), c.light) << c.name;
  }
}

TEST(AppThemeServiceTest, ApplyingToNoApplicationIsAnArgumentError) {
  try {
    AppThemeService::ApplyTheme(nullptr, AppThemeMode::Dark);
    FAIL() << "no error";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.ParamName(), "app");
  }
}

}  // namespace
}  // namespace kovra::gui
