/*
 * Opens real combo boxes with the styler attached and reads palettes and pixels back to see that
 * the list follows the theme while other widgets and the closed box keep their look. Each test
 * builds a dialog, attaches the styler before showing it and waits until it is exposed, because
 * nothing can be grabbed reliably earlier. The theme belongs to the shared application object, so
 * the fixture restores the dark one after each test.
 */
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include "gui/shell/App.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::PixelProbe;

// The cast relies on the test program having created an App, not a plain QApplication.
App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

class ComboBoxMenuPaletteStylerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TheApp().Initialize();
    // The pointer of an earlier test may rest where the list opens and light a row up; these
    // tests look at the list without one.
    QCursor::setPos(-1000, -1000);
  }
  void TearDown() override { AppThemeService::ApplyTheme(&TheApp(), AppThemeMode::Dark); }
};

// Opens the list, lets the posted painting run and returns the pop-up window.
QWidget* Open(QComboBox& combo) {
  combo.showPopup();
  // The view lives in a separate top-level window, and that window carries the edge the tests look
  // at.
  QWidget* popup = combo.view()->window();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
  QCoreApplication::processEvents();
  return popup;
}

TEST_F(ComboBoxMenuPaletteStylerTest, EveryOpeningPaintsTheListInTheCurrentTheme) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox();
  combo->addItems({QStringLiteral("main"), QStringLiteral("feature")});
  layout->addWidget(combo);
  ComboBoxMenuPaletteStyler::Attach(*combo);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  // Going back to dark shows that the colours are taken anew at each opening, not once when the
  // styler is attached.
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light, AppThemeMode::Dark}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    QWidget* popup = Open(*combo);
    const QColor face = ThemeBrushes::Color("KovraHeaderActiveBrush");
    EXPECT_EQ(popup->palette().color(QPalette::Window), face);
    const QImage image = PixelProbe::Grab(*popup);
    // The pop-up's own edge and the list below the last row.
    EXPECT_EQ(image.pixelColor(0, image.height() - 1), face);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 2), face);
    // Closed before the theme changes, so the next round is a new opening and not a repaint of an
    // open list.
    combo->hidePopup();
    QCoreApplication::processEvents();
  }
}

TEST_F(ComboBoxMenuPaletteStylerTest, WidgetsPlacedInRowsKeepTheirOwnLook) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox();
  combo->addItems({QStringLiteral("main"), QStringLiteral("feature")});
  layout->addWidget(combo);
  ComboBoxMenuPaletteStyler::Attach(*combo);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* rowWidget = new QLabel(QStringLiteral("row"));
  // The view takes ownership of the label and places it in the second row, among the children that
  // styling the list could reach.
  combo->view()->setIndexWidget(combo->model()->index(1, 0), rowWidget);
  Open(*combo);
  // The list's own viewport is filled with the menu colour, but the fill must not spread to a
  // widget inside a row.
  EXPECT_FALSE(rowWidget->autoFillBackground());
  EXPECT_TRUE(combo->view()->viewport()->autoFillBackground());
  combo->hidePopup();
}

TEST_F(ComboBoxMenuPaletteStylerTest, TheClosedFaceKeepsItsColoursUnderThePointer) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* combo = new QComboBox();
  combo->addItem(QStringLiteral("main"));
  layout->addWidget(combo);
  ComboBoxMenuPaletteStyler::Attach(*combo);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // One point in the middle of the face and one on the top border, sampled before and after the
  // pointer arrives.
  const QPoint face(combo->width() / 2, combo->height() / 2);
  const QPoint rim(combo->width() / 2, 0);
  const QImage resting = PixelProbe::Grab(*combo);
  EXPECT_TRUE(PixelProbe::Contains(resting, QRect(face, QSize(1, 1)),
                                   ThemeBrushes::Color("KovraSurfaceBrush")));
  EXPECT_TRUE(PixelProbe::Contains(resting, QRect(rim, QSize(1, 1)),
                                   ThemeBrushes::Color("KovraBorderBrush")));
  // The pointer lands 3 pixels below the sampled point, still on the face. Focus is added too, as
  // either could switch the style to other colours.
  QTest::mouseMove(combo, face + QPoint(0, 3));
  combo->setFocus();
  const QImage hovered = PixelProbe::Grab(*combo);
  EXPECT_EQ(hovered.pixelColor(face), resting.pixelColor(face));
  EXPECT_EQ(hovered.pixelColor(rim), resting.pixelColor(rim));
}

}  // namespace
}  // namespace kovra::gui
