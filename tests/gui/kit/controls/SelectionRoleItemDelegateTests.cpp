#include "gui/kit/controls/SelectionRoleItemDelegate.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QListWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/shell/App.h"
#include "gui/support/PixelProbe.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::PixelProbe;

App& TheApp() { return *static_cast<App*>(QCoreApplication::instance()); }

class SelectionRoleItemDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { TheApp().Initialize(); }
  void TearDown() override { AppThemeService::ApplyTheme(&TheApp(), AppThemeMode::Dark); }
};

// The colour behind the right end of an item's row, clear of its text.
QColor RowColour(QAbstractItemView& view, const QRect& itemRect) {
  return PixelProbe::At(*view.viewport(), QPoint(view.viewport()->width() - 4, itemRect.center().y()));
}

TEST_F(SelectionRoleItemDelegateTest, SelectedRowsShowTheirRoleColourAndUnselectedOnesNone) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* list = new QListWidget();
  list->setFocusPolicy(Qt::NoFocus);
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  list->setItemDelegate(new SelectionRoleItemDelegate(list));
  list->addItems({QStringLiteral("plain"), QStringLiteral("primary"), QStringLiteral("secondary"),
                  QStringLiteral("unselected primary")});
  list->item(1)->setData(SelectionRoleItemDelegate::kRole, QStringLiteral("KovraPrimary"));
  list->item(2)->setData(SelectionRoleItemDelegate::kRole, QStringLiteral("KovraSecondary"));
  list->item(3)->setData(SelectionRoleItemDelegate::kRole, QStringLiteral("KovraPrimary"));
  for (int row : {0, 1, 2}) list->item(row)->setSelected(true);
  layout->addWidget(list);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    const auto row = [list](int i) { return RowColour(*list, list->visualItemRect(list->item(i))); };
    EXPECT_EQ(row(0), ThemeBrushes::Color("KovraSurface2Brush"));
    EXPECT_EQ(row(1), ThemeBrushes::Color("KovraAccentSoftBrush"));
    EXPECT_EQ(row(2), ThemeBrushes::Color("KovraSecondarySelectionBrush"));
    EXPECT_EQ(row(3), ThemeBrushes::Color("KovraSurfaceBrush"));
    // The text keeps the full text colour on the role colour.
    const QImage image = PixelProbe::Grab(*list->viewport());
    EXPECT_TRUE(PixelProbe::Contains(image, list->visualItemRect(list->item(2)),
                                     ThemeBrushes::Color("KovraTextBrush"), 40));
  }

  // A role given to a selected row while it shows takes effect at once, and goes again.
  list->item(0)->setData(SelectionRoleItemDelegate::kRole, QStringLiteral("KovraSecondary"));
  EXPECT_EQ(RowColour(*list, list->visualItemRect(list->item(0))),
            ThemeBrushes::Color("KovraSecondarySelectionBrush"));
  list->item(0)->setData(SelectionRoleItemDelegate::kRole, QVariant());
  EXPECT_EQ(RowColour(*list, list->visualItemRect(list->item(0))),
            ThemeBrushes::Color("KovraSurface2Brush"));
}

TEST_F(SelectionRoleItemDelegateTest, ARowsOwnRoleWinsOverTheTreesPrimaryLook) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* tree = new QTreeWidget();
  tree->setFocusPolicy(Qt::NoFocus);
  tree->setHeaderHidden(true);
  StyleClasses::Set(*tree, {QStringLiteral("KovraPrimary")});
  tree->setItemDelegate(new SelectionRoleItemDelegate(tree));
  auto* item = new QTreeWidgetItem(tree, {QStringLiteral("notes.md")});
  item->setData(0, SelectionRoleItemDelegate::kRole, QStringLiteral("KovraSecondary"));
  tree->setCurrentItem(item);
  layout->addWidget(tree);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(RowColour(*tree, tree->visualItemRect(item)),
            ThemeBrushes::Color("KovraSecondarySelectionBrush"));
}

TEST_F(SelectionRoleItemDelegateTest, AViewsOwnRoleColoursPaintTheRowAndItsTextAlsoUnderThePointer) {
  QDialog window;
  auto* layout = new QVBoxLayout(&window);
  auto* tree = new QTreeWidget();
  tree->setFocusPolicy(Qt::NoFocus);
  tree->setHeaderHidden(true);
  tree->setSelectionMode(QAbstractItemView::MultiSelection);
  StyleClasses::Set(*tree, {QStringLiteral("KovraPrimary")});
  tree->setItemDelegate(new SelectionRoleItemDelegate(
      tree, {"KovraSideNavHoverBrush", "KovraSideNavHoverForegroundBrush", "KovraSecondarySubtleSelectionBrush",
             "KovraTextFaintBrush"}));
  auto* primary = new QTreeWidgetItem(tree, {QStringLiteral("data")});
  new QTreeWidgetItem(primary, {QStringLiteral("archive")});
  auto* secondary = new QTreeWidgetItem(tree, {QStringLiteral("docs")});
  primary->setData(0, SelectionRoleItemDelegate::kRole, QStringLiteral("KovraPrimary"));
  secondary->setData(0, SelectionRoleItemDelegate::kRole, QStringLiteral("KovraSecondary"));
  primary->setSelected(true);
  secondary->setSelected(true);
  layout->addWidget(tree);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const AppThemeMode mode : {AppThemeMode::Dark, AppThemeMode::Light}) {
    AppThemeService::ApplyTheme(&TheApp(), mode);
    const QImage image = PixelProbe::Grab(*tree->viewport());
    EXPECT_EQ(RowColour(*tree, tree->visualItemRect(primary)), ThemeBrushes::Color("KovraSideNavHoverBrush"));
    EXPECT_EQ(RowColour(*tree, tree->visualItemRect(secondary)),
              ThemeBrushes::Color("KovraSecondarySubtleSelectionBrush"));
    EXPECT_TRUE(PixelProbe::Contains(image, tree->visualItemRect(primary),
                                     ThemeBrushes::Color("KovraSideNavHoverForegroundBrush"), 40));
    EXPECT_TRUE(PixelProbe::Contains(image, tree->visualItemRect(secondary),
                                     ThemeBrushes::Color("KovraTextFaintBrush"), 40));
  }
  // Under the pointer the primary row keeps its colour.
  QTest::mouseMove(tree->viewport(), tree->visualItemRect(primary).center());
  EXPECT_EQ(RowColour(*tree, tree->visualItemRect(primary)), ThemeBrushes::Color("KovraSideNavHoverBrush"));
}

}  // namespace
}  // namespace kovra::gui
