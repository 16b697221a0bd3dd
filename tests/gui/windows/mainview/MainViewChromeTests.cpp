// The main view's own chrome: the side pane, the theme menu, the recent folders and F6.
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/read/recents/RecentsService.h"
#include "gui/support/ScopedUserFolders.h"
#include "gui/kit/theme/AppThemeService.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

using gui::AppThemeMode;
using gui::AppThemeService;
using gui::RecentsService;

class MainViewChromeTest : public MainViewFixture {
 protected:
  QStringList RecentMenuTexts() {
    QMenu& recent = Find<QMenu>("MenuOpenRecent");
    emit recent.aboutToShow();
    QStringList texts;
    for (QAction* item : recent.actions()) {
      texts << (item->isSeparator() ? QStringLiteral("---") : item->text() + (item->isEnabled() ? "" : " (off)"));
    }
    return texts;
  }

  ScopedUserFolders folders_;
};

TEST_F(MainViewChromeTest, ThePaneShowsLabelsOnlyWhenOpen) {
  Show();
  QWidget& pane = Find<QWidget>("RootSplitPane");
  QPushButton& save = Find<QPushButton>("NavSaveButton");
  QPushButton& remove = Find<QPushButton>("NavDeleteButton");
  EXPECT_EQ(pane.width(), 56);
  EXPECT_EQ(save.text(), "");
  EXPECT_EQ(remove.text(), "");
  Find<QPushButton>("PaneToggleButton").click();
  QCoreApplication::processEvents();
  EXPECT_EQ(pane.width(), 140);
  EXPECT_EQ(save.text(), "Save");
  EXPECT_EQ(remove.text(), "Delete");
  EXPECT_EQ(Find<QPushButton>("NavWorkingFolderButton").text(), "Select Folder");
  Find<QPushButton>("PaneToggleButton").click();
  QCoreApplication::processEvents();
  EXPECT_EQ(pane.width(), 56);
  EXPECT_EQ(save.text(), "");
}

// At the window's smallest size every button of the rail is in view, Restore and Repair too,
// with nothing to scroll; a tall window keeps the rail's usual spacing.
TEST_F(MainViewChromeTest, TheRailFitsTheSmallestWindow) {
  Show();
  auto& scroll = Find<QScrollArea>("SideNavScroll");
  // Without a display the rail's buttons come out shorter than a desktop draws them (22 pixels
  // against 32), and then they fit however the rail is laid out: give them their drawn height.
  for (QPushButton* button : scroll.widget()->findChildren<QPushButton*>()) {
    button->setMinimumHeight(32);
  }
  for (const QSize size : {window_->minimumSize(), QSize(1280, 900)}) {
    window_->resize(size);
    ASSERT_TRUE(test::Eventually([&] { return window_->size() == size; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll.verticalScrollBar()->maximum(), 0) << size.height();
    for (const char* name : {"NavRestoreButton", "NavRepairButton"}) {
      const QPushButton& button = Find<QPushButton>(name);
      const QRect inView(button.mapTo(scroll.viewport(), QPoint(0, 0)), button.size());
      EXPECT_TRUE(scroll.viewport()->rect().contains(inView)) << name << " at " << size.height();
    }
  }
  EXPECT_EQ(window_->minimumSize(), QSize(960, 540));
}

TEST_F(MainViewChromeTest, AThemeChoiceIsSavedAppliedAndTheOnlyOneChecked) {
  AppThemeService::SaveThemeMode(AppThemeMode::Light);
  Show();
  QAction* system = MenuItem({"Setting", "Theme", "System"});
  QAction* dark = MenuItem({"Setting", "Theme", "Dark"});
  QAction* light = MenuItem({"Setting", "Theme", "Light"});
  // The stored mode is ticked from the start.
  EXPECT_EQ((std::vector<bool>{system->isChecked(), dark->isChecked(), light->isChecked()}),
            (std::vector<bool>{false, false, true}));
  dark->trigger();
  EXPECT_EQ(AppThemeService::LoadThemeMode(), AppThemeMode::Dark);
  EXPECT_FALSE(AppThemeService::IsLightApplied(*qApp));
  EXPECT_EQ((std::vector<bool>{system->isChecked(), dark->isChecked(), light->isChecked()}),
            (std::vector<bool>{false, true, false}));
  light->trigger();
  EXPECT_TRUE(AppThemeService::IsLightApplied(*qApp));
  EXPECT_EQ((std::vector<bool>{system->isChecked(), dark->isChecked(), light->isChecked()}),
            (std::vector<bool>{false, false, true}));
  AppThemeService::ApplyTheme(qApp, AppThemeMode::Dark);
}

TEST_F(MainViewChromeTest, OpenRecentShowsTheFiveNewestAndClearEmptiesIt) {
  std::vector<std::unique_ptr<TempDir>> folders;
  for (int i = 0; i < 7; ++i) {
    folders.push_back(std::make_unique<TempDir>());
    std::filesystem::create_directories(folders.back()->Path() / ".kovra");
    RecentsService::Touch(folders.back()->Str(), RecentsService::kMaxStored);
  }
  RecentsService::Save();
  // The newest recent folder is opened as the view appears, without moving it.
  Show();
  EXPECT_EQ(state_->WorkspacePath().toStdString(), folders[6]->Str());
  EXPECT_TRUE(pickerTitles_.isEmpty());

  QStringList expected;
  for (int i = 6; i >= 2; --i) expected << QString::fromStdString(folders[i]->Str());
  expected << "---" << "Clear Recent";
  EXPECT_EQ(RecentMenuTexts(), expected);

  // Choosing one opens it and moves it to the front.
  Find<QMenu>("MenuOpenRecent").actions().at(3)->trigger();
  EXPECT_EQ(state_->WorkspacePath().toStdString(), folders[3]->Str());
  EXPECT_EQ(RecentsService::Top(1).at(0), folders[3]->Str());

  Find<QMenu>("MenuOpenRecent").actions().last()->trigger();
  EXPECT_EQ(RecentMenuTexts(), QStringList{"(Empty) (off)"});
  RecentsService::Load();
  EXPECT_TRUE(RecentsService::Top(5).empty());
}

TEST_F(MainViewChromeTest, F6MovesTheFocusToTheSelectedTabHeader) {
  Show();
  window_->activateWindow();
  QTabWidget& tabs = Find<QTabWidget>("DetailTabs");
  tabs.setCurrentIndex(1);
  Find<QWidget>("SnapshotJumpBox").setFocus();
  QTest::keyClick(&Find<QWidget>("SnapshotJumpBox"), Qt::Key_F6);
  EXPECT_EQ(window_->focusWidget(), tabs.tabBar());
}

}  // namespace
}  // namespace kovra::test
