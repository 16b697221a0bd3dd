#include "gui/kit/icons/IconGeometries.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <set>
#include <string>

#include "core/common/KovraErrors.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/kit/icons/SvgPathData.h"
#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QApplication* TheApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Pixels whose colour is (close to) `color`; anti-aliased edges are left out.
int CountPixels(const QImage& image, const QColor& color) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 255 && std::abs(pixel.red() - color.red()) <= 2 &&
          std::abs(pixel.green() - color.green()) <= 2 &&
          std::abs(pixel.blue() - color.blue()) <= 2) {
        ++count;
      }
    }
  }
  return count;
}

QImage RenderTemplate(const SidebarIconTemplate& icon, int size, const QColor& color) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.Paint(painter, QRectF(0, 0, size, size), color);
  painter.end();
  return image;
}

TEST(IconGeometriesTest, TheTableHolds30KeysInOrderAndEachBuildsOnce) {
  const auto& all = IconGeometries::All();
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(all.front().Key, "IconOpenExternal");
  EXPECT_EQ(all.back().Key, "IconActivityRefresh");
  std::set<std::string_view> keys;
  for (const IconGeometryInfo& info : all) {
    keys.insert(info.Key);
    const QPainterPath* geometry = IconGeometries::Find(info.Key);
    ASSERT_NE(geometry, nullptr) << info.Key;
    EXPECT_EQ(IconGeometries::Find(info.Key), geometry) << info.Key;
    // Every figure lies in its design box.
    const QRectF bounds = geometry->boundingRect();
    EXPECT_GE(bounds.left(), -0.5) << info.Key;
    EXPECT_GE(bounds.top(), -0.5) << info.Key;
    EXPECT_LE(bounds.right(), info.DesignBox + 0.5) << info.Key;
    EXPECT_LE(bounds.bottom(), info.DesignBox + 0.5) << info.Key;
  }
  EXPECT_EQ(keys.size(), 30u);
  EXPECT_EQ(IconGeometries::Find("IconNothing"), nullptr);
  EXPECT_EQ(IconGeometries::Find("KovraBorderBrush"), nullptr);
}

TEST(IconGeometriesTest, EachIconRendersInTheTextColourOfBothThemes) {
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(TheApp(), mode);
    const QColor text = AppThemeService::Color(*TheApp(), "KovraTextColor");
    for (const IconGeometryInfo& info : IconGeometries::All()) {
      const QImage image = IconGeometries::Render(info.Key, 48, text);
      const int inked = CountPixels(image, text);
      // Visible, and not a solid square either.
      EXPECT_GT(inked, 20) << info.Key;
      EXPECT_LT(inked, 48 * 48 * 9 / 10) << info.Key;
    }
  }
}

TEST(IconGeometriesTest, CutOutsStayEmpty) {
  const QColor ink(Qt::white);
  struct Case {
    const char* key;
    QPointF designPoint;  // inside the figure's cut-out
    QPointF inkPoint;     // on the figure
  };
  const Case cases[] = {
      {"IconMsgInfo", {12, 14}, {6, 12}},            // the "i" in the disc
      {"IconMsgWarning", {12, 11}, {8, 17}},          // the exclamation mark
      {"IconInit", {12, 12}, {6, 12}},                // the disc in the hexagon
      {"IconWorkspaceMarker", {12, 8.2}, {12, 12}},   // between ring and dot
      {"IconSave", {17.8, 17.4}, {6, 17.4}},           // the light on the drive
      {"IconRun", {3, 8}, {8.7, 8}},                   // between ring and triangle
  };
  for (const Case& c : cases) {
    const IconGeometryInfo* info = IconGeometries::Describe(c.key);
    ASSERT_NE(info, nullptr);
    const double scale = 96.0 / info->DesignBox;
    const QImage image = IconGeometries::Render(c.key, 96, ink);
    EXPECT_EQ(image.pixelColor((c.designPoint * scale).toPoint()).alpha(), 0) << c.key;
    EXPECT_EQ(image.pixelColor((c.inkPoint * scale).toPoint()).alpha(), 255) << c.key;
  }
}

TEST(IconGeometriesTest, SaveAndSaveFullDrawTheSamePictureFromSeparateObjects) {
  EXPECT_NE(IconGeometries::Find("IconSave"), IconGeometries::Find("IconSaveFull"));
  EXPECT_EQ(IconGeometries::Render("IconSave", 64, Qt::white),
            IconGeometries::Render("IconSaveFull", 64, Qt::white));
}

TEST(IconGeometriesTest, ChevronsAreOpenStrokesPointingTheirWay) {
  const QImage down = IconGeometries::Render("IconChevronDown", 24, Qt::white);
  const QImage up = IconGeometries::Render("IconChevronUp", 24, Qt::white);
  // The V's tip is low for down and high for up; its inside stays empty.
  EXPECT_GT(down.pixelColor(12, 14).alpha(), 128);
  EXPECT_EQ(down.pixelColor(12, 10).alpha(), 0);
  EXPECT_GT(up.pixelColor(12, 9).alpha(), 128);
  EXPECT_EQ(up.pixelColor(12, 13).alpha(), 0);
}

TEST(IconGeometriesTest, UnknownKeysDrawNothing) {
  const QImage image = IconGeometries::Render("IconMissing", 16, Qt::white);
  EXPECT_EQ(CountPixels(image, Qt::white), 0);
}

TEST(SidebarIconTemplatesTest, EachTemplateRendersInBothThemes) {
  const auto& keys = SidebarIconTemplates::Keys();
  ASSERT_EQ(keys.size(), 14u);
  EXPECT_EQ(keys.front(), "SidebarIconWorkingFolderTemplate");
  EXPECT_EQ(keys.back(), "SidebarIconPruneTemplate");
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(TheApp(), mode);
    const QColor faint = AppThemeService::Color(*TheApp(), "KovraTextFaintColor");
    for (const std::string_view key : keys) {
      const SidebarIconTemplate* icon = SidebarIconTemplates::Find(key);
      ASSERT_NE(icon, nullptr) << key;
      EXPECT_EQ(SidebarIconTemplates::Find(key), icon);
      const QImage image = RenderTemplate(*icon, 32, faint);
      int inked = 0;
      for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
      }
      EXPECT_GT(inked, 15) << key;
      EXPECT_LT(inked, 32 * 32 * 3 / 4) << key;
    }
  }
  EXPECT_EQ(SidebarIconTemplates::Find("SidebarIconNothingTemplate"), nullptr);
  EXPECT_EQ(SidebarIconTemplates::Find("SidebarIconDryRunTemplate")->Box, QSizeF(16, 16));
}

TEST(SvgPathDataTest, ReadsAbsoluteRelativeAndCompactForms) {
  struct Case {
    const char* data;
    QRectF bounds;
  };
  const Case cases[] = {
      {"M9 18.5L17 3", {9, 3, 8, 15.5}},
      {"M1,1 h4 v3 h-4 z", {1, 1, 4, 3}},
      {"M0,0 L2,2 4,0", {0, 0, 4, 2}},           // coordinates continue the line
      {"m1,1 2,0 0,2", {1, 1, 2, 2}},            // relative move, then relative lines
      {"M12,2 A10,10 0 1 0 12,22 A10,10 0 1 0 12,2 Z", {2, 2, 20, 20}},
      {"M0,0 Q5,10 10,0", {0, 0, 10, 5}},
      {"M-1.5-2L1e1,.5", {-1.5, -2, 11.5, 2.5}},
  };
  for (const Case& c : cases) {
    const QRectF bounds = SvgPathData::Parse(c.data).boundingRect();
    EXPECT_NEAR(bounds.left(), c.bounds.left(), 0.01) << c.data;
    EXPECT_NEAR(bounds.top(), c.bounds.top(), 0.01) << c.data;
    EXPECT_NEAR(bounds.width(), c.bounds.width(), 0.01) << c.data;
    EXPECT_NEAR(bounds.height(), c.bounds.height(), 0.01) << c.data;
  }
  for (const char* bad : {"M1", "L1,1", "M1,1 X2,2", "M1,1 Z 3", "M0,0 A1,1 0 2 0 1,1"}) {
    EXPECT_THROW(SvgPathData::Parse(bad), InvalidDataError) << bad;
  }
}

}  // namespace
}  // namespace kovra::gui
