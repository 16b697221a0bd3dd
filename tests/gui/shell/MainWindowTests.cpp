#include "gui/shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(MainWindowTest, OpensAt990x690CentredWithItsVersionTitle) {
  MainWindow window(new QWidget());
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

}  // namespace
}  // namespace kovra::gui
