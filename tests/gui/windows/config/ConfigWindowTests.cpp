// The configuration window: slider and box in step, Update's command line against the stand-in
// and against the real kovra, and the three open shortcuts.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <filesystem>

#include "core/common/KovraConfig.h"
#include "gui/run/actions/WorkspaceConfigAction.h"
#include "gui/windows/config/ConfigWindow.h"
#include "gui/kit/controls/ClampingSpinBox.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/ScopedUserFolders.h"
#include "gui/support/Eventually.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

class ConfigWindowTest : public ::testing::Test {
 protected:
  ConfigWindowTest() {
    window_.SetConfigAction(&action_);
    window_.SetWorkspacePath(Workspace());
    window_.show();
  }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  template <typename T>
  T& Find(const char* name) {
    T* found = window_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  QSlider& Slider() { return Find<QSlider>("ZstdSlider"); }
  QSpinBox& Zstd() { return Find<QSpinBox>("ZstdUpDown"); }
  QSpinBox& Parallel() { return Find<QSpinBox>("ParallelUpDown"); }
  // Replaces the box's text as typing would, then leaves the box.
  void Type(QSpinBox& box, const QString& text) {
    box.setFocus();
    box.findChild<QLineEdit*>()->selectAll();
    QTest::keyClick(box.findChild<QLineEdit*>(), Qt::Key_Backspace);
    QTest::keyClicks(box.findChild<QLineEdit*>(), text);
    QTest::keyClick(box.findChild<QLineEdit*>(), Qt::Key_Enter);
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  CommandService commands_{2000};
  WorkspaceConfigAction action_{commands_};
  ConfigWindow window_;
};

TEST_F(ConfigWindowTest, KeepsSliderAndBoxOnOneClampedLevel) {
  Slider().setValue(17);
  EXPECT_EQ(Zstd().value(), 17);
  Type(Zstd(), "30");
  EXPECT_EQ(Zstd().value(), 22);
  EXPECT_EQ(Slider().value(), 22);
  Type(Zstd(), "");
  EXPECT_EQ(Zstd().text(), "1");
  EXPECT_EQ(Slider().value(), 1);
  Type(Zstd(), "7");
  EXPECT_EQ(Slider().value(), 7);

  const std::pair<int, int> zstd[] = {{0, 1}, {-5, 1}, {23, 22}, {12, 12}};
  for (const auto& [given, shown] : zstd) {
    window_.SetZstdLevelUi(given);
    EXPECT_EQ(Slider().value(), shown) << given;
    EXPECT_EQ(Zstd().value(), shown) << given;
  }
  const std::pair<int, int> parallel[] = {{0, 1}, {1000, 999}, {12, 12}};
  for (const auto& [given, shown] : parallel) {
    window_.SetParallelUi(given);
    EXPECT_EQ(Parallel().value(), shown) << given;
  }
  Type(Parallel(), "5000");
  EXPECT_EQ(Parallel().value(), 999);
}

TEST_F(ConfigWindowTest, UpdateRunsConfigSetAndStaysOpen) {
  window_.SetZstdLevelUi(5);
  window_.SetParallelUi(12);
  Find<QPushButton>("UpdateButton").click();
  // The command runs on; its report comes when it has ended.
  ASSERT_TRUE(test::Eventually([&] { return driver_.Messages.size() == 1; }));
  ASSERT_EQ(kovra_.Runs(), 1);
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"config", "set", "--parallel", "12", "--zstd", "5"}));
  EXPECT_EQ(kovra_.Cwd(1), Workspace());
  EXPECT_EQ(driver_.Titles(), QStringList{"Config updated"});
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(Zstd().value(), 5);

  // An emptied thread box is sent as 1; a failed run is reported and the values stay.
  Parallel().findChild<QLineEdit*>()->clear();
  kovra_.SetExit(2);
  Find<QPushButton>("UpdateButton").click();
  ASSERT_TRUE(test::Eventually([&] { return driver_.Messages.size() == 2; }));
  ASSERT_EQ(kovra_.Runs(), 2);
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"config", "set", "--parallel", "1", "--zstd", "5"}));
  EXPECT_EQ(driver_.Titles().last(), "Config update failed");
  EXPECT_TRUE(window_.isVisible());

  Find<QPushButton>("CancelButton").click();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(window_.result(), QDialog::Rejected);
}

TEST_F(ConfigWindowTest, UpdateWritesWhatConfigShowReportsAndDefaultsMatchTheCommandLine) {
  kovra_.PassThrough();
  std::filesystem::remove(workspace_.Path() / ".kovra/config.json");
  // Without config.json the window starts from the command line's own defaults.
  const auto values = action_.TryReadEffective(&window_, Workspace());
  ASSERT_TRUE(values);
  const std::string before = workspace_.Run({"config", "show"}).out;
  EXPECT_NE(before.find("EffectiveParallel   : " + std::to_string(values->Parallel) + "\n"), std::string::npos) << before;
  EXPECT_NE(before.find("EffectiveZstdLevel  : " + std::to_string(values->ZstdLevel) + "\n"), std::string::npos) << before;
  EXPECT_EQ(values->ZstdLevel, 4);
  EXPECT_EQ(values->Parallel, std::min(8, KovraConfig::AvailableProcessorCount()));

  window_.SetZstdLevelUi(9);
  window_.SetParallelUi(3);
  Find<QPushButton>("UpdateButton").click();
  ASSERT_TRUE(test::Eventually([&] { return driver_.Messages.size() == 1; }));
  EXPECT_EQ(driver_.Titles(), QStringList{"Config updated"});
  const std::string after = workspace_.Run({"config", "show"}).out;
  EXPECT_NE(after.find("defaultParallelism  : 3\n"), std::string::npos) << after;
  EXPECT_NE(after.find("zstdLevel           : 9\n"), std::string::npos) << after;
  const auto reread = action_.TryReadEffective(&window_, Workspace());
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, (WorkspaceConfigAction::ConfigValues{9, 3}));
}

TEST_F(ConfigWindowTest, OpensTheIgnoreFileTheRootAndACreatedLocalDataFolder) {
  test::ScopedUserFolders folders;
  test::FakeOpener opener;
  const std::string local = folders.DataHome() + "/kovra";
  ASSERT_FALSE(std::filesystem::exists(local));
  Find<QPushButton>("OpenIgnoreButton").click();
  Find<QPushButton>("OpenRootButton").click();
  Find<QPushButton>("OpenLocalDataButton").click();
  EXPECT_TRUE(std::filesystem::is_directory(local));
  // Each path goes to its own detached opener, so the lines may come in any order.
  ASSERT_TRUE(test::Eventually([&] { return (QString::fromStdString(opener.Opened()).count('\n')) == (3); }));
  QStringList opened = QString::fromStdString(opener.Opened()).split('\n', Qt::SkipEmptyParts);
  opened.sort();
  QStringList expected{Workspace() + "/kovraignore.json", Workspace(), QString::fromStdString(local)};
  expected.sort();
  EXPECT_EQ(opened, expected);
  EXPECT_TRUE(driver_.Messages.empty());
  EXPECT_EQ(kovra_.Runs(), 0);
}

}  // namespace
}  // namespace kovra::gui
