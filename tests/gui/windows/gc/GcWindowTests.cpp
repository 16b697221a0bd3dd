// The garbage-collection dialog against the scripted stand-in kovra: what "Run GC" runs, the three
// outcomes, and that the dialog stays open after each and cannot be closed under a running
// collection.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/common/KovraErrors.h"
#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/support/Eventually.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

class GcWindowTest : public test::ActionTest {
 protected:
  GcWindowTest() : window_(&owner_), action_(commands_) {
    window_.SetContext(&action_, Workspace());
    window_.show();
  }

  QPushButton& Button(const char* name) { return *window_.findChild<QPushButton*>(name); }

  GcWindow window_;
  WorkspaceGcAction action_;
};

TEST_F(GcWindowTest, RunGcRunsOneVacuumCollectionPerPressAndStaysOpen) {
  struct Case {
    int exitCode;
    bool cancel;
    QString title;
    QString message;
  };
  const Case cases[] = {
      {0, false, "GC completed", "Workspace garbage collection finished successfully."},
      {0, false, "GC completed", "Workspace garbage collection finished successfully."},
      {4, false, "GC failed", "'kovra gc' returned exit code 4."},
      {130, true, "GC canceled", "The command was canceled."},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    driver_.Messages.clear();
    kovra_.SetExit(c.exitCode);
    if (c.cancel) kovra_.WaitForStdin();
    driver_.OnProgress = [&c](ProgressWindow& progress) {
      if (c.cancel) progress.CancelButton()->click();
    };
    Button("RunButton").click();
    ASSERT_TRUE(test::Eventually([&] { return !window_.IsRunning(); }));
    ++run;
    ASSERT_EQ(kovra_.Runs(), run);
    EXPECT_EQ(kovra_.Argv(run), (QStringList{"gc", "--vacuum"}));
    EXPECT_EQ(kovra_.Cwd(run), Workspace());
    // The stand-in ends on any close of its input; the real kovra stops only on the line.
    if (c.cancel) {
      EXPECT_EQ(kovra_.Stdin(run), "cancel\n");
    }
    ASSERT_EQ(driver_.Messages.size(), 1u);
    EXPECT_EQ(driver_.Messages[0].Title, c.title);
    EXPECT_EQ(driver_.Messages[0].Message, c.message);
    EXPECT_TRUE(window_.isVisible());
    EXPECT_TRUE(Button("RunButton").isEnabled());
    EXPECT_TRUE(Button("CloseButton").isEnabled());
  }
  EXPECT_EQ(driver_.ProgressTitles, (std::vector<QString>(4, "Running GC...")));
}

TEST_F(GcWindowTest, ClosingIsRefusedWhileACollectionRunsAndCloseRunsNothing) {
  kovra_.WaitForStdin();
  kovra_.SetExit(130);
  bool stayedOpen = false;
  driver_.OnProgress = [&](ProgressWindow& progress) {
    Button("CloseButton").click();
    QTest::keyClick(&window_, Qt::Key_Escape);
    Button("RunButton").click();
    stayedOpen = window_.isVisible() && window_.IsRunning();
    progress.CancelButton()->click();
  };
  Button("RunButton").click();
  ASSERT_TRUE(test::Eventually([&] { return !window_.IsRunning(); }));
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(kovra_.Runs(), 1);
  EXPECT_EQ(driver_.Titles(), QStringList{"GC canceled"});
  EXPECT_TRUE(window_.isVisible());

  Button("CloseButton").click();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(kovra_.Runs(), 1);
}

TEST_F(GcWindowTest, LayoutTextsFocusAndContext) {
  EXPECT_EQ(window_.windowTitle(), "Garbage Collection");
  EXPECT_EQ(window_.size(), QSize(460, 212));
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  EXPECT_FALSE(window_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(Button("RunButton").text(), "Run GC");
  EXPECT_EQ(Button("CloseButton").text(), "Close");
  QStringList texts;
  for (const QLabel* label : window_.findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  EXPECT_EQ(texts, (QStringList{"Avoid running during save or restore operations.", "Garbage Collection",
                                "Clean unreachable CAS objects and maintain cache DBs for the entire workspace."}));
  QApplication::setActiveWindow(&window_);
  ASSERT_TRUE(test::Eventually([&] { return (QApplication::focusWidget()) == (&Button("RunButton")); }));

  GcWindow bare;
  EXPECT_THROW(bare.SetContext(nullptr, Workspace()), ArgumentError);
  bare.show();
  bare.findChild<QPushButton*>("RunButton")->click();
  EXPECT_EQ(kovra_.Runs(), 0);
  EXPECT_TRUE(driver_.Messages.empty());
}

}  // namespace
}  // namespace kovra::gui
