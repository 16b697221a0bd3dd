#include "gui/kit/controls/SideNavigation.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QSignalSpy>

#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(SideNavigationTest, ClosedShowsIconsAloneAndOpenShowsLabelsAndOpenOnlyWidgets) {
  SideNavigation nav({.Pane = "Pane", .Scroll = "PaneScroll", .Rule = "PaneRule", .RightInset = 1});
  VectorIconButton* save = nav.AddButton({"SaveButton", "Save", "SidebarIconSaveTemplate", "Save now", "Saves."});
  VectorIconButton* verify =
      nav.AddButton({"VerifyButton", "Verify", "SidebarIconVerifyTemplate", "Verify now", "Verifies."});
  VectorIconButton* clear = nav.SetFootButton({"ClearButton", "Clear", "SidebarIconDeleteTemplate", "Clear all", "Clears."});
  auto* mark = new QLabel(QStringLiteral(">"), verify);
  nav.ShowOnlyWhenOpen(mark);
  nav.show();

  struct Case {
    bool open;
    int width;
  };
  for (const Case c : {Case{false, SideNavigation::kClosedWidth}, Case{true, SideNavigation::kOpenWidth},
                       Case{false, SideNavigation::kClosedWidth}}) {
    SCOPED_TRACE(c.open);
    nav.SetOpen(c.open);
    EXPECT_EQ(nav.IsOpen(), c.open);
    EXPECT_EQ(nav.width(), c.width);
    EXPECT_EQ(save->text(), c.open ? "Save" : "");
    EXPECT_EQ(verify->text(), c.open ? "Verify" : "");
    EXPECT_EQ(clear->text(), c.open ? "Clear" : "");
    EXPECT_EQ(mark->isVisible(), c.open);
  }

  EXPECT_EQ(nav.objectName(), "Pane");
  ASSERT_NE(nav.findChild<QScrollArea*>("PaneScroll"), nullptr);
  const auto* rule = nav.findChild<QFrame*>("PaneRule");
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule->isAncestorOf(clear));
  EXPECT_FALSE(rule->isAncestorOf(save));
  EXPECT_EQ(StyleClasses::Of(*save), QStringList{"SideNavButton"});
  EXPECT_EQ(StyleClasses::Of(*clear), (QStringList{"SideNavButton", "SideNavDangerButton"}));
  EXPECT_EQ(save->accessibleName(), "Save now");
  EXPECT_EQ(save->objectName(), "SaveButton");
}

TEST(SideNavigationTest, ButtonsKeepTheOrderTheyWereAddedInAboveTheStretch) {
  SideNavigation nav({.Pane = "Pane", .Scroll = "PaneScroll", .Rule = "PaneRule"});
  VectorIconButton* first = nav.AddButton({"First", "First", "SidebarIconSaveTemplate", "First", "First."});
  VectorIconButton* second = nav.AddButton({"Second", "Second", "SidebarIconSaveTemplate", "Second", "Second."});
  nav.resize(SideNavigation::kClosedWidth, 600);
  nav.show();
  QSignalSpy clicked(second, &QPushButton::clicked);
  second->click();
  EXPECT_EQ(clicked.count(), 1);
  EXPECT_LT(first->mapTo(&nav, QPoint()).y(), second->mapTo(&nav, QPoint()).y());
  EXPECT_LT(second->mapTo(&nav, QPoint()).y(), 200);
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
