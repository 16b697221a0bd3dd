#include "gui/kit/theme/AppThemeService.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <nlohmann/json.hpp>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/SmallTextFile.h"
#include "gui/common/UserDataFolders.h"
#include "gui/kit/theme/KovraThemeStyleSheet.h"

namespace kovra::gui {

namespace {

constexpr const char* kSettingsRelativePath = "kovra/gui_settings.json";
// The application property that remembers which palette was applied last.
constexpr const char* kLightAppliedProperty = "KovraLightPaletteApplied";

// The platform's palette as Qt found it before this program set its own: captured once, on the
// first application of any palette. Qt 6.4 has no colour-scheme query, so the palette stands in
// for the platform's setting.
bool PlatformPrefersLight() {
  static const bool light = AppThemeService::PaletteReportsLight(QGuiApplication::palette());
  return light;
}

QColor ParseColor(const std::string& value) {
  // "#AARRGGBB" is Qt's own eight-digit order, so QColor reads both forms as written.
  return QColor(QString::fromStdString(value));
}

QPalette BuildWidgetPalette(const QApplication& app) {
  const auto color = [&app](const char* key) { return AppThemeService::Color(app, key); };
  QPalette palette;
  palette.setColor(QPalette::Window, color("KovraBgColor"));
  palette.setColor(QPalette::WindowText, color("KovraTextColor"));
  palette.setColor(QPalette::Base, color("KovraSurfaceColor"));
  palette.setColor(QPalette::AlternateBase, color("KovraSurface2Color"));
  palette.setColor(QPalette::Text, color("KovraTextColor"));
  palette.setColor(QPalette::PlaceholderText, color("KovraTextFaintColor"));
  palette.setColor(QPalette::Button, color("KovraSurface2Color"));
  palette.setColor(QPalette::ButtonText, color("KovraTextColor"));
  palette.setColor(QPalette::BrightText, color("KovraTextColor"));
  palette.setColor(QPalette::Highlight, color("KovraSelectionBlue"));
  palette.setColor(QPalette::HighlightedText, color("KovraTextColor"));
  palette.setColor(QPalette::ToolTipBase, color("KovraRaisedSurfaceColor"));
  palette.setColor(QPalette::ToolTipText, color("KovraTextColor"));
  palette.setColor(QPalette::Link, color("KovraAccentColor"));
  palette.setColor(QPalette::Mid, color("KovraBorderColor"));
  palette.setColor(QPalette::Dark, color("KovraBorderSoftColor"));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, color("KovraTextFaintColor"));
  palette.setColor(QPalette::Disabled, QPalette::Text, color("KovraTextFaintColor"));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, color("KovraTextFaintColor"));
  return palette;
}

}  // namespace

bool AppThemeService::PaletteReportsLight(const QPalette& platform) {
  // Qt's own fallback palette (window #EFEFEF behind black text) is what a platform without a
  // desktop theme reports: that is no preference, not a light setting.
  const bool qtFallback = platform.color(QPalette::Window) == QColor(0xEF, 0xEF, 0xEF) &&
                          platform.color(QPalette::WindowText) == QColor(Qt::black);
  return !qtFallback &&
         platform.color(QPalette::Window).lightness() > platform.color(QPalette::WindowText).lightness();
}

AppThemeMode AppThemeService::LoadThemeMode() {
  try {
    const auto text = SmallTextFile::TryReadAll(GetSettingsPath());
    if (!text) return AppThemeMode::Dark;
    const auto root = nlohmann::json::parse(*text);
    if (!root.is_object()) return AppThemeMode::Dark;
    const auto theme = root.find("theme");
    if (theme == root.end() || !theme->is_string()) return AppThemeMode::Dark;
    return NormalizeThemeMode(theme->get<std::string>());
  } catch (...) {
    // A damaged or unreadable settings file must never keep the program from starting.
    return AppThemeMode::Dark;
  }
}

void AppThemeService::SaveThemeMode(AppThemeMode mode) {
  const AppThemeMode normalized = NormalizeThemeMode(ModeName(mode));
  const std::string path = GetSettingsPath();
  const std::string folder = DurableFiles::ParentOf(path);
  if (!folder.empty()) DurableFiles::EnsureDirectories(folder);
  nlohmann::ordered_json root;
  root["theme"] = std::string(ModeName(normalized));
  // One rename replaces the old file, so a crash leaves the old mode or the new one, never none.
  SmallTextFile::WriteAtomically(path, root.dump(2));
}

AppThemeMode AppThemeService::NormalizeThemeMode(std::string_view text) {
  const std::string lower = AsciiText::ToLower(AsciiText::Trim(text));
  if (lower == "system") return AppThemeMode::System;
  if (lower == "light") return AppThemeMode::Light;
  return AppThemeMode::Dark;
}

std::string_view AppThemeService::ModeName(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::System: return "system";
    case AppThemeMode::Light: return "light";
    case AppThemeMode::Dark: return "dark";
  }
  return "dark";
}

std::string AppThemeService::GetSettingsPath() {
  std::string folder = UserDataFolders::LocalData();
  if (folder.empty()) folder = UserDataFolders::Config();
  return UserDataFolders::Join(folder, kSettingsRelativePath);
}

void AppThemeService::ApplyTheme(QApplication* app, AppThemeMode mode) {
  if (app == nullptr) throw ArgumentNullError("The application to theme is missing.", "app");
  ApplyPalette(app, NormalizeThemeMode(ModeName(mode)));
}

void AppThemeService::ApplyPalette(QApplication* app, AppThemeMode mode) {
  if (app == nullptr) throw ArgumentNullError("The application to theme is missing.", "app");
  // Read before the first palette of ours replaces the platform's.
  const bool platformLight = PlatformPrefersLight();
  const bool light =
      mode == AppThemeMode::Light || (mode == AppThemeMode::System && platformLight);
  for (const ThemeColor& entry : light ? LightPalette() : DarkPalette()) {
    app->setProperty(entry.Key.c_str(), ParseColor(entry.Value));
  }
  app->setProperty(kLightAppliedProperty, light);
  QApplication::setPalette(BuildWidgetPalette(*app));
  KovraThemeStyleSheet::Apply(*app);
}

bool AppThemeService::IsLightApplied(const QApplication& app) {
  return app.property(kLightAppliedProperty).toBool();
}

QColor AppThemeService::Color(const QApplication& app, std::string_view key) {
  return app.property(std::string(key).c_str()).value<QColor>();
}

const std::vector<ThemeColor>& AppThemeService::DarkPalette() {
  static const std::vector<ThemeColor> palette = {
      {"KovraBgColor", "#0B0C0E"},
      {"KovraSurfaceColor", "#111316"},
      {"KovraSurface2Color", "#1A2030"},
      {"KovraBorderColor", "#2A2F36"},
      {"KovraBorderSoftColor", "#1F2329"},
      {"KovraTextColor", "#E6E8EB"},
      {"KovraTextDimColor", "#B2B8C0"},
      {"KovraTextFaintColor", "#8D949E"},
      {"KovraAccentColor", "#4C8DFF"},
      {"KovraAccentSoftColor", "#2B5FD6"},
      {"KovraControlAccentColor", "#1A3268"},
      {"KovraHeaderHoverColor", "#171B22"},
      {"KovraHeaderActiveColor", "#13171D"},
      {"KovraMenuHoverColor", "#1C2430"},
      {"KovraMenuPressedColor", "#202A38"},
      {"KovraSideNavHoverColor", "#0D1630"},
      {"KovraSideNavHoverForegroundColor", "#5DA9FF"},
      {"KovraSideNavDangerHoverColor", "#241211"},
      {"KovraSideNavDangerHoverForegroundColor", "#FF6B5E"},
      {"KovraHeaderBadgeColor", "#0E1115"},
      {"KovraHeaderBadgeBorderColor", "#171B20"},
      {"KovraSecondarySelectionColor", "#3A2B6E"},
      {"KovraSecondarySubtleSelectionColor", "#1A2030"},
      {"KovraStatusSuccessColor", "#5DAE76"},
      {"KovraStatusFailureColor", "#D06A63"},
      {"KovraDiffBadgeBackgroundColor", "#12274C"},
      {"KovraDiffBadgeBorderColor", "#1D3A72"},
      {"KovraDiffBadgeTextColor", "#90B7FF"},
      {"KovraRaisedSurfaceColor", "#171A1E"},
      {"KovraOverlayPanelColor", "#0E1013"},
      {"KovraOverlayPanelBorderColor", "#3A414A"},
      {"KovraWarningBannerColor", "#2A1F10"},
      {"KovraWarningBorderColor", "#6A4B18"},
      {"KovraWarningTextColor", "#F3D7A6"},
      {"KovraTextDiffHoverOverlayColor", "#26B0B0B0"},
      {"KovraSelectionBlue", "#2B8CFF"},
  };
  return palette;
}

const std::vector<ThemeColor>& AppThemeService::LightPalette() {
  static const std::vector<ThemeColor> palette = {
      {"KovraBgColor", "#D9DCE1"},
      {"KovraSurfaceColor", "#ECEEF1"},
      {"KovraSurface2Color", "#D1D6DE"},
      {"KovraBorderColor", "#A9B0BA"},
      {"KovraBorderSoftColor", "#C2C8D1"},
      {"KovraTextColor", "#1F2329"},
      {"KovraTextDimColor", "#4E5661"},
      {"KovraTextFaintColor", "#66707C"},
      {"KovraAccentColor", "#2768C8"},
      {"KovraAccentSoftColor", "#B9CBEA"},
      {"KovraControlAccentColor", "#AFC4E6"},
      {"KovraHeaderHoverColor", "#C8CDD5"},
      {"KovraHeaderActiveColor", "#DDE1E6"},
      {"KovraMenuHoverColor", "#CBD3DE"},
      {"KovraMenuPressedColor", "#BFC9D6"},
      {"KovraSideNavHoverColor", "#C8D5E8"},
      {"KovraSideNavHoverForegroundColor", "#1F5EAE"},
      {"KovraSideNavDangerHoverColor", "#E6C9C5"},
      {"KovraSideNavDangerHoverForegroundColor", "#A63C32"},
      {"KovraHeaderBadgeColor", "#F4F5F7"},
      {"KovraHeaderBadgeBorderColor", "#B5BCC6"},
      {"KovraSecondarySelectionColor", "#D0DBEA"},
      {"KovraSecondarySubtleSelectionColor", "#D0DBEA"},
      {"KovraStatusSuccessColor", "#287A45"},
      {"KovraStatusFailureColor", "#A94339"},
      {"KovraDiffBadgeBackgroundColor", "#D6E2F6"},
      {"KovraDiffBadgeBorderColor", "#9DB6DD"},
      {"KovraDiffBadgeTextColor", "#1F5EAE"},
      {"KovraRaisedSurfaceColor", "#F4F5F7"},
      {"KovraOverlayPanelColor", "#EEF0F3"},
      {"KovraOverlayPanelBorderColor", "#9EA7B3"},
      {"KovraWarningBannerColor", "#EFE2C3"},
      {"KovraWarningBorderColor", "#B18A34"},
      {"KovraWarningTextColor", "#6E4F12"},
      {"KovraTextDiffHoverOverlayColor", "#2A4B5563"},
      {"KovraSelectionBlue", "#2768C8"},
  };
  return palette;
}

}  // namespace kovra::gui
