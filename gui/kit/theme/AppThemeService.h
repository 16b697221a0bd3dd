#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gui/kit/theme/AppThemeMode.h"
#include "gui/kit/theme/ThemeColor.h"

class QApplication;
class QColor;
class QPalette;

namespace kovra::gui {

// Owns the theme: the mode stored in the per-user `gui_settings.json`, and the two fixed palettes
// of 36 colours from which every window takes its colours. Applying a palette stores each colour
// as a property of the application object under its key (the application's colour resources),
// sets the application palette built from them and the theme style sheet (KovraThemeStyleSheet),
// which Qt propagates to every open widget, so a switch recolours open windows at once. UI thread only; no state besides the palettes.
class AppThemeService {
 public:
  // The saved mode; Dark when there is none or it cannot be read. Never throws.
  static AppThemeMode LoadThemeMode();
  // Stores the mode, replacing the file in one rename. File-system failures are thrown (typed
  // errors of core/common/KovraErrors.h) and the old file then stays.
  static void SaveThemeMode(AppThemeMode mode);
  // "system" and "light" (trimmed, any case) give those modes; anything else gives Dark.
  static AppThemeMode NormalizeThemeMode(std::string_view text);
  static std::string_view ModeName(AppThemeMode mode);
  // kovra/gui_settings.json under the per-user data folder, or under the configuration folder
  // when no data folder is known. The folder is not created here.
  static std::string GetSettingsPath();

  // Sets the requested variant and applies the matching palette. A null `app` throws
  // ArgumentError naming "app".
  static void ApplyTheme(QApplication* app, AppThemeMode mode);
  // Writes the 36 colours of the palette `mode` selects; System is Light only when the platform
  // reports a light setting, and Dark when it reports a dark one or none.
  static void ApplyPalette(QApplication* app, AppThemeMode mode);
  // Whether the platform's own palette states a light setting: light window behind darker text,
  // and not Qt's fallback palette, which a platform without a desktop theme hands out.
  static bool PaletteReportsLight(const QPalette& platform);
  // Whether the mode last applied to `app` shows the light palette.
  static bool IsLightApplied(const QApplication& app);
  // The colour stored under `key` by the last ApplyPalette (invalid before any).
  static QColor Color(const QApplication& app, std::string_view key);

  static const std::vector<ThemeColor>& DarkPalette();
  static const std::vector<ThemeColor>& LightPalette();
};

}  // namespace kovra::gui
