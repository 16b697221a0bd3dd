/*
 * Turns a brush key into a colour in two steps: a fixed table gives the colour key, and
 * AppThemeService gives the colour for that key in the application. The table holds names only, so
 * it needs no refresh when the palette changes. Both Color overloads end in the same lookup; the
 * one without an application fetches the running one first.
 */
#include "gui/kit/theme/ThemeBrushes.h"

#include <QApplication>

#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {

const std::vector<ThemeBrush>& ThemeBrushes::All() {
  // Built on the first call and kept until the program ends, so the pointers that Find hands out
  // stay valid; the views point at string literals, which live as long. Several brushes may share
  // one colour key: "KovraControlAccentBrush" and "TextControlBorderBrushFocused" both use
  // "KovraControlAccentColor", so a change to that palette colour moves both.
  static const std::vector<ThemeBrush> brushes = {
      {"KovraBgBrush", "KovraBgColor"},
      {"KovraSurfaceBrush", "KovraSurfaceColor"},
      {"KovraSurface2Brush", "KovraSurface2Color"},
      {"KovraBorderBrush", "KovraBorderColor"},
      {"KovraBorderSoftBrush", "KovraBorderSoftColor"},
      {"KovraTextBrush", "KovraTextColor"},
      {"KovraTextDimBrush", "KovraTextDimColor"},
      {"KovraTextFaintBrush", "KovraTextFaintColor"},
      {"KovraAccentBrush", "KovraAccentColor"},
      {"KovraAccentSoftBrush", "KovraAccentSoftColor"},
      {"KovraControlAccentBrush", "KovraControlAccentColor"},
      {"KovraHeaderHoverBrush", "KovraHeaderHoverColor"},
      {"KovraHeaderActiveBrush", "KovraHeaderActiveColor"},
      {"KovraMenuHoverBrush", "KovraMenuHoverColor"},
      {"KovraMenuPressedBrush", "KovraMenuPressedColor"},
      {"KovraSideNavHoverBrush", "KovraSideNavHoverColor"},
      {"KovraSideNavHoverForegroundBrush", "KovraSideNavHoverForegroundColor"},
      {"KovraSideNavDangerHoverBrush", "KovraSideNavDangerHoverColor"},
      {"KovraSideNavDangerHoverForegroundBrush", "KovraSideNavDangerHoverForegroundColor"},
      {"KovraHeaderBadgeBrush", "KovraHeaderBadgeColor"},
      {"KovraHeaderBadgeBorderBrush", "KovraHeaderBadgeBorderColor"},
      {"KovraSecondarySelectionBrush", "KovraSecondarySelectionColor"},
      {"KovraSecondarySubtleSelectionBrush", "KovraSecondarySubtleSelectionColor"},
      {"KovraStatusSuccessBrush", "KovraStatusSuccessColor"},
      {"KovraStatusFailureBrush", "KovraStatusFailureColor"},
      {"KovraDiffBadgeBackgroundBrush", "KovraDiffBadgeBackgroundColor"},
      {"KovraDiffBadgeBorderBrush", "KovraDiffBadgeBorderColor"},
      {"KovraDiffBadgeTextBrush", "KovraDiffBadgeTextColor"},
      {"MenuFlyoutPresenterBackground", "KovraHeaderActiveColor"},
      {"MenuFlyoutPresenterBorderBrush", ""},
      {"MenuFlyoutItemBackground", ""},
      {"MenuFlyoutItemBackgroundPointerOver", "KovraMenuHoverColor"},
      {"MenuFlyoutItemBackgroundPressed", "KovraMenuPressedColor"},
      {"MenuFlyoutItemBackgroundDisabled", ""},
      {"MenuFlyoutItemForeground", "KovraTextFaintColor"},
      {"MenuFlyoutItemForegroundPointerOver", "KovraTextColor"},
      {"MenuFlyoutItemForegroundPressed", "KovraTextColor"},
      {"MenuFlyoutItemForegroundDisabled", "KovraTextFaintColor"},
      {"MenuFlyoutItemKeyboardAcceleratorTextForeground", "KovraTextDimColor"},
      {"MenuFlyoutItemKeyboardAcceleratorTextForegroundPointerOver", "KovraTextColor"},
      {"MenuFlyoutItemKeyboardAcceleratorTextForegroundPressed", "KovraTextColor"},
      {"MenuFlyoutItemKeyboardAcceleratorTextForegroundDisabled", "KovraTextFaintColor"},
      {"MenuFlyoutSubItemChevron", "KovraTextDimColor"},
      {"MenuFlyoutSubItemChevronPointerOver", "KovraTextColor"},
      {"MenuFlyoutSubItemChevronPressed", "KovraTextColor"},
      {"MenuFlyoutSubItemChevronSubMenuOpened", "KovraTextColor"},
      {"MenuFlyoutSubItemChevronDisabled", "KovraTextFaintColor"},
      {"KovraRaisedSurfaceBrush", "KovraRaisedSurfaceColor"},
      {"KovraOverlayPanelBrush", "KovraOverlayPanelColor"},
      {"KovraOverlayPanelBorderBrush", "KovraOverlayPanelBorderColor"},
      {"KovraWarningBannerBrush", "KovraWarningBannerColor"},
      {"KovraWarningBorderBrush", "KovraWarningBorderColor"},
      {"KovraWarningTextBrush", "KovraWarningTextColor"},
      {"KovraTextDiffHoverOverlayBrush", "KovraTextDiffHoverOverlayColor"},
      {"TextControlBorderBrushFocused", "KovraControlAccentColor"},
      {"TextControlSelectionHighlightColor", "KovraControlAccentColor"},
  };
  return brushes;
}

const ThemeBrush* ThemeBrushes::Find(std::string_view key) {
  for (const ThemeBrush& brush : All()) {
    // The match is exact, case included, and the first entry wins, so a second entry with the same
    // key would never be reached.
    if (brush.Key == key) return &brush;
  }
  return nullptr;
}

QColor ThemeBrushes::Color(const QApplication& app, std::string_view key) {
  const ThemeBrush* brush = Find(key);
  // The default QColor is invalid, which lets a caller tell an unknown key from a transparent
  // brush, whose colour is valid.
  if (brush == nullptr) return {};
  // Fixed brushes are answered before the palette is asked, as they have no colour key to look up.
  // "MenuFlyoutItemBackground", for example, gives white with alpha 0 under every palette.
  if (brush->ColorKey.empty()) return QColor(0xFF, 0xFF, 0xFF, 0);
  return AppThemeService::Color(app, brush->ColorKey);
}

QColor ThemeBrushes::Color(std::string_view key) {
  // The cast gives null both when no application object exists yet and when the running one is not
  // a QApplication; either way the caller gets an invalid colour.
  const auto* app = qobject_cast<const QApplication*>(QCoreApplication::instance());
  return app ? Color(*app, key) : QColor();
}

}  // namespace kovra::gui
