#include "gui/shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include "gui/shell/MainViewPlaceholder.h"
#include "gui/kit/theme/AppThemeService.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QApplication* TheApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

QColor CentrePixel(QWidget& window) {
  // A palette change reaches open widgets through posted events, as in the running program.
  QCoreApplication::processEvents();
  const QImage image = window.grab().toImage();
  return image.pixelColor(image.width() / 2, image.height() / 2);
}

QColor PaletteColor(const std::vector<ThemeColor>& palette, const std::string& key) {
  for (const ThemeColor& entry : palette) {
    if (entry.Key == key) return QColor(QString::fromStdString(entry.Value));
  }
  return {};
}

TEST(MainWindowTest, OpensAt990x690CentredWithItsVersionTitle) {
  MainWindow window(new MainViewPlaceholder());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.size(), QSize(990, 690));
  EXPECT_EQ(window.minimumSize(), QSize(960, 540));
  // Centred up to the window frame's margins, which the platform adds around the client area.
  const QPoint offset =
      window.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE(std::abs(offset.x()), 2);
  EXPECT_LE(std::abs(offset.y()), 2);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Kovra - v") + KOVRA_VERSION);
  window.resize(100, 100);
  EXPECT_EQ(window.size(), QSize(960, 540));
}

TEST(MainWindowTest, TitleShowsThreeVersionComponents) {
  struct Case {
    const char* version;
    const char* title;
  };
  const Case cases[] = {
      {"1.4.2.0", "Kovra - v1.4.2"}, {"1.4.2", "Kovra - v1.4.2"}, {"0.10.03", "Kovra - v0.10.3"},
      {"", "Kovra"},                 {"1.4", "Kovra"},            {"1.x.2", "Kovra"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MainWindow::BuildWindowTitle(c.version), QString::fromUtf8(c.title)) << c.version;
  }
}

TEST(MainWindowTest, ShowsTheThemeBackgroundAndRecoloursOnASwitch) {
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::Dark);
  MainWindow window(new MainViewPlaceholder());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(CentrePixel(window), PaletteColor(AppThemeService::DarkPalette(), "KovraBgColor"));

  // The same open window takes the other palette without being rebuilt, both ways.
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::Light);
  EXPECT_EQ(CentrePixel(window), PaletteColor(AppThemeService::LightPalette(), "KovraBgColor"));
  AppThemeService::ApplyTheme(TheApp(), AppThemeMode::Dark);
  EXPECT_EQ(CentrePixel(window), PaletteColor(AppThemeService::DarkPalette(), "KovraBgColor"));
}

}  // namespace
}  // namespace kovra::gui
