#include "gui/kit/theme/ThemeBrushes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <set>
#include <string>

#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QApplication& TheApp() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

TEST(ThemeBrushesTest, The56BrushesPaintWithKnownColourKeys) {
  const auto& all = ThemeBrushes::All();
  ASSERT_EQ(all.size(), 56u);
  EXPECT_EQ(all.front().Key, "KovraBgBrush");
  EXPECT_EQ(all.back().Key, "TextControlSelectionHighlightColor");
  std::set<std::string_view> keys, colourKeys;
  int themeBrushes = 0, fixed = 0;
  for (const auto& entry : AppThemeService::DarkPalette()) colourKeys.insert(entry.Key);
  for (const ThemeBrush& brush : all) {
    keys.insert(brush.Key);
    if (brush.Key.starts_with("Kovra") && brush.Key.ends_with("Brush")) ++themeBrushes;
    if (brush.ColorKey.empty()) {
      ++fixed;
    } else {
      EXPECT_TRUE(colourKeys.contains(brush.ColorKey)) << brush.Key;
    }
  }
  EXPECT_EQ(keys.size(), 56u);
  EXPECT_EQ(themeBrushes, 35);
  EXPECT_EQ(fixed, 3);
}

TEST(ThemeBrushesTest, BrushesFollowTheAppliedPaletteAndFixedOnesStayTransparent) {
  for (const AppThemeMode mode : {AppThemeMode::Light, AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    for (const ThemeBrush& brush : ThemeBrushes::All()) {
      const QColor expected = brush.ColorKey.empty()
                                  ? QColor(0xFF, 0xFF, 0xFF, 0)
                                  : AppThemeService::Color(TheApp(), brush.ColorKey);
      EXPECT_EQ(ThemeBrushes::Color(brush.Key), expected) << brush.Key;
    }
  }
  EXPECT_EQ(ThemeBrushes::Color("MenuFlyoutItemBackgroundDisabled").alpha(), 0);
  EXPECT_EQ(ThemeBrushes::Color("TextControlBorderBrushFocused"),
            AppThemeService::Color(TheApp(), "KovraControlAccentColor"));
  EXPECT_FALSE(ThemeBrushes::Color("KovraMissingBrush").isValid());
  EXPECT_EQ(ThemeBrushes::Find("KovraMissingBrush"), nullptr);
}

}  // namespace
}  // namespace kovra::gui
