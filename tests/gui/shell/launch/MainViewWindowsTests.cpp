#include "gui/shell/launch/MainViewWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/windows/mainview/MainViewWindowRequest.h"
#include "gui/windows/treediff/DiffWindow.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

TEST(MainViewWindowsTest, WithoutAnOwnerTheDiffWindowShowsOnItsOwnAndNoMessageIsShown) {
  test::DialogDriver driver;
  DiffRequest diff;
  diff.WorkspaceRoot = "/w";
  diff.Left.Kind = "snapshot";
  diff.Left.Space = "main";
  diff.Left.SnapshotId = "A";
  diff.Right.Kind = "workspace";
  diff.IsDirectory = true;
  MainViewWindows::Open({.Kind = MainViewWindowRequest::Window::Diff, .Owner = nullptr, .Diff = diff},
                        GuiCompositionRoot::CreateMainViewComposition());
  QPointer<DiffWindow> shown;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* window = qobject_cast<DiffWindow*>(widget); window && window->isVisible()) shown = window;
  }
  ASSERT_FALSE(shown.isNull());
  EXPECT_FALSE(shown->isModal());
  EXPECT_EQ(shown->parentWidget(), nullptr);
  EXPECT_TRUE(driver.Messages.empty());
  shown->close();
  ASSERT_TRUE(test::Eventually([&] { return shown.isNull(); }));
}

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
