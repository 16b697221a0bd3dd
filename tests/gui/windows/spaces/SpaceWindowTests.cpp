// The space window against the real kovra (the stand-in hands every run on): listing, selection
// and the current-space pill, the four commands, and the refusals that never reach kovra.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QPointer>
#include <QApplication>
#include <filesystem>

#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/windows/spaces/SpaceWindow.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Rows = std::vector<SpaceItem>;

class SpaceWindowTest : public ::testing::Test {
 protected:
  SpaceWindowTest() { kovra_.PassThrough(); }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  // Shows the window and waits for its first listing.
  SpaceWindow& Open() {
    // The tester watches the list model of the previous window, which the next line destroys, so
    // it has to go first. This matters when a test opens the window more than once.
    tester_.reset();
    window_ = std::make_unique<SpaceWindow>(Workspace(), &action_);
    tester_ = std::make_unique<QAbstractItemModelTester>(List().model());
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    // The first listing ends either with rows or with a message, and the wait accepts both; a
    // corrupted workspace gives no rows. A message left from before would end the wait too early,
    // so a test that opens again clears the messages first.
    EXPECT_TRUE(test::Eventually([this] { return !window_->Items().empty() || !driver_.Messages.empty(); }));
    return *window_;
  }
  QListWidget& List() { return *window_->findChild<QListWidget*>("SpacesList"); }
  // Clicks a button and waits until the command it started (if any) has ended.
  void Click(const char* name) {
    // The command buttons are off while a command runs, so "Create" being enabled again stands for
    // the end of whichever command was clicked. If the click started nothing, the button is still
    // enabled and the wait ends at once.
    window_->findChild<QPushButton*>(name)->click();
    EXPECT_TRUE(test::Eventually(
        [this] { return window_->findChild<QPushButton*>("CreateButton")->isEnabled(); }));
  }
  void TypeInto(const char* box, const QString& text) { window_->findChild<QLineEdit*>(box)->setText(text); }
  QString SelectedName() const {
    const auto selected = window_->GetSelected();
    return selected ? selected->Name : QString();
  }
  // A row that isn't current has no badge at all, not a hidden one, so finding the child is
  // enough.
  bool RowHasPill(int row) {
    return List().itemWidget(List().item(row))->findChild<QFrame*>("SpaceCurrentBadge") != nullptr;
  }
  // The index in Items() is also the row in the list. A name that isn't listed leaves the
  // selection as it was and is caught by the ASSERT, which leaves this helper but not the calling
  // test.
  void Select(const QString& name) {
    const auto rows = window_->Items();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].Name == name) List().setCurrentRow(static_cast<int>(i));
    }
    ASSERT_EQ(SelectedName(), name);
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  CommandService commands_{2000};
  WorkspaceEditSpaceAction action_{commands_};
  // Declared last so that the tester goes first, then the window, and both before the action and
  // the command service the window works with.
  std::unique_ptr<SpaceWindow> window_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(SpaceWindowTest, ListsSpacesOnceIgnoringCaseWithTheCurrentOneSelected) {
  workspace_.Run({"space", "create", "beta"});
  const auto snapshots = workspace_.Path() / ".kovra/snapshots";
  // Folders kovra would not name itself: upper case, and a duplicate differing only in case.
  std::filesystem::create_directories(snapshots / "Alpha");
  std::filesystem::create_directories(snapshots / "CURRENT");
  std::filesystem::create_directories(snapshots / "BETA");
  workspace_.Run({"space", "use", "beta"});
  Open();
  // The folders main, beta, BETA, Alpha and CURRENT give three rows: beta and BETA count as one,
  // and CURRENT is left out because, apart from case, it is the name of the file that holds the
  // current space.
  ASSERT_EQ(window_->Items().size(), 3u);
  EXPECT_EQ(window_->Items()[0], (SpaceItem{"Alpha", false}));
  // Compared in lower case, because the test leaves open which of the two spellings, "beta" or
  // "BETA", the list keeps.
  EXPECT_EQ(window_->Items()[1].Name.toLower(), "beta");
  EXPECT_TRUE(window_->Items()[1].IsCurrent);
  EXPECT_EQ(window_->Items()[2], (SpaceItem{"main", false}));
  EXPECT_EQ(SelectedName().toLower(), "beta");
  EXPECT_FALSE(RowHasPill(0));
  EXPECT_TRUE(RowHasPill(1));

  // A current-space file naming a space without folder lists it as current; without the file
  // no row is current and the first is selected.
  test::WriteFile(snapshots / "current", "ghost\n");
  // Needs no wait: the rows are in place when ReloadSpaces returns. The new list is Alpha, beta,
  // ghost, main, which puts "ghost" at index 2.
  window_->ReloadSpaces();
  ASSERT_EQ(window_->Items().size(), 4u);
  EXPECT_EQ(window_->Items()[2], (SpaceItem{"ghost", true}));
  EXPECT_EQ(SelectedName(), "ghost");
  std::filesystem::remove(snapshots / "current");
  window_->ReloadSpaces();
  EXPECT_EQ(SelectedName(), "Alpha");
  for (std::size_t i = 0; i < window_->Items().size(); ++i) EXPECT_FALSE(RowHasPill(static_cast<int>(i)));
  EXPECT_TRUE(driver_.Messages.empty());
}

// One run through the commands, where each step starts from the spaces the step before left
// behind.
TEST_F(SpaceWindowTest, CreatesRenamesSwitchesAndDeletesWithTheRealKovra) {
  Open();
  EXPECT_EQ(window_->Items(), (Rows{{"main", true}}));

  // The blanks around the name must be trimmed before it reaches kovra. After a success the box is
  // emptied, ready for the next name.
  TypeInto("NewSpaceNameBox", "  dev  ");
  Click("CreateButton");
  EXPECT_EQ(window_->Items(), (Rows{{"dev", false}, {"main", true}}));
  EXPECT_EQ(window_->findChild<QLineEdit*>("NewSpaceNameBox")->text(), "");
  EXPECT_EQ(SelectedName(), "main") << "a reload selects the current space, not the new one";

  Select("dev");
  TypeInto("RenameNewNameBox", " prod ");
  Click("RenameButton");
  EXPECT_EQ(window_->Items(), (Rows{{"main", true}, {"prod", false}}));
  EXPECT_EQ(window_->findChild<QLineEdit*>("RenameNewNameBox")->text(), "");

  Select("prod");
  Click("SwitchButton");
  EXPECT_EQ(window_->Items(), (Rows{{"main", false}, {"prod", true}}));
  EXPECT_EQ(SelectedName(), "prod");
  EXPECT_TRUE(RowHasPill(1));

  // Renaming the current space keeps it current.
  TypeInto("RenameNewNameBox", "live");
  Click("RenameButton");
  EXPECT_EQ(window_->Items(), (Rows{{"live", true}, {"main", false}}));
  EXPECT_EQ(SelectedName(), "live");

  // kovra refuses to delete the current space: the action reports it, the list stays.
  Click("DeleteButton");
  ASSERT_EQ(driver_.Titles(), QStringList{"Delete failed"});
  EXPECT_EQ(window_->Items(), (Rows{{"live", true}, {"main", false}}));
  Select("main");
  Click("DeleteButton");
  EXPECT_EQ(window_->Items(), (Rows{{"live", true}}));
  // Still the one title from the refusal: a delete that works brings up neither a question nor a
  // message.
  EXPECT_EQ(driver_.Titles(), QStringList{"Delete failed"});
  // Checks on disk that renaming the current space also changed the file that names it, not just
  // the window's rows.
  EXPECT_EQ(QString::fromStdString(test::ReadFile(workspace_.Path() / ".kovra/snapshots/current")).trimmed(), "live");
}

TEST_F(SpaceWindowTest, EnterInANameBoxPressesItsButton) {
  Open();
  auto* name = window_->findChild<QLineEdit*>("NewSpaceNameBox");
  name->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(name, "dev");
  QTest::keyClick(name, Qt::Key_Return);
  // The key press doesn't go through Click, so the test waits for the new rows themselves.
  ASSERT_TRUE(test::Eventually([this] { return window_->Items().size() == 2; }));
  EXPECT_EQ(window_->Items(), (Rows{{"dev", false}, {"main", true}}));
  Select("dev");
  auto* rename = window_->findChild<QLineEdit*>("RenameNewNameBox");
  rename->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(rename, "prod");
  // Key_Enter is the key on the number pad and Key_Return the main one; between them the two boxes
  // cover both.
  QTest::keyClick(rename, Qt::Key_Enter);
  ASSERT_TRUE(test::Eventually([this] { return window_->Items() == Rows{{"main", true}, {"prod", false}}; }));
}

// Two kinds of refusal: a blank name is answered with a message, while a missing selection is
// passed over in silence. Neither may start a run, so the count is taken after opening and
// compared at the end.
TEST_F(SpaceWindowTest, RefusedInputsAndMissingSelectionRunNothing) {
  Open();
  const int before = kovra_.Runs();
  TypeInto("NewSpaceNameBox", "   ");
  Click("CreateButton");
  Select("main");
  Click("RenameButton");
  EXPECT_EQ(driver_.Titles(), (QStringList{"Invalid name", "Invalid name"}));
  EXPECT_EQ(driver_.Messages[0].Message, "Space name is empty.");
  EXPECT_EQ(driver_.Messages[1].Message, "Old name or new name is empty.");

  driver_.Messages.clear();
  List().clearSelection();
  // With a usable name in the box, the missing selection is the only thing left to stop the
  // rename. The text must still be there afterwards.
  TypeInto("RenameNewNameBox", "x");
  for (const char* button : {"RenameButton", "SwitchButton", "DeleteButton"}) Click(button);
  EXPECT_TRUE(driver_.Messages.empty());
  EXPECT_EQ(kovra_.Runs(), before);
  EXPECT_EQ(window_->findChild<QLineEdit*>("RenameNewNameBox")->text(), "x");
  EXPECT_EQ(window_->Items(), (Rows{{"main", true}}));

  // Escape closes the window.
  QTest::keyClick(window_.get(), Qt::Key_Escape);
  EXPECT_FALSE(window_->isVisible());
}

// Without the snapshots folder there is nothing to list, so Open's wait ends through the message
// and the window stays up with no rows and no selection.
TEST_F(SpaceWindowTest, TheFirstListingErrorIsShownOnceTheWindowIsVisible) {
  std::filesystem::remove_all(workspace_.Path() / ".kovra/snapshots");
  Open();
  ASSERT_EQ(driver_.Titles(), QStringList{"Workspace corrupted"});
  EXPECT_TRUE(window_->Items().empty());
  EXPECT_FALSE(window_->GetSelected());
  EXPECT_EQ(List().count(), 0);
}

TEST_F(SpaceWindowTest, RunnerErrorsOfACommandAreShownAsItsFailure) {
  Open();
  // The runner is busy with another command while "Create" is clicked.
  test::FakeKovra blocking;
  blocking.WaitForStdin();
  CommandLine other;
  other.FileName = "kovra";
  other.ArgumentList = QStringList{"status"};
  other.WorkingDirectory = Workspace();
  // Prepared on the same command service that the window's action uses, so starting it makes the
  // service busy for the window too.
  const std::unique_ptr<CommandRun> run = commands_.Prepare(other);
  bool otherEnded = false;
  // Connected before the start, so that the end of the run can't be missed.
  QObject::connect(run.get(), &CommandRun::Finished, [&] { otherEnded = true; });
  run->Start();
  TypeInto("NewSpaceNameBox", "dev");
  Click("CreateButton");
  run->Cancel();
  ASSERT_TRUE(test::Eventually([&] { return otherEnded; }));
  ASSERT_EQ(driver_.Titles(), QStringList{"Create failed"});
  EXPECT_EQ(driver_.Messages[0].Message, "A command is already running.");
  // A failed command keeps the typed name, unlike a successful one, so the user can try again
  // without retyping it.
  EXPECT_EQ(window_->findChild<QLineEdit*>("NewSpaceNameBox")->text(), "dev");
  EXPECT_EQ(window_->Items(), (Rows{{"main", true}}));
}

// While a command runs the command buttons are off; a window closed or destroyed mid-command
// cancels the command, and nothing of the window is called afterwards.
TEST_F(SpaceWindowTest, ClosingTheWindowMidCommandCancelsItAndLeavesTheWindowAlone) {
  test::FakeKovra blocking;
  blocking.WaitForStdin();
  blocking.SetExit(130);
  struct Case {
    const char* name;
    // Takes the fixture's pointer by reference, so that a case can destroy the window itself.
    std::function<void(std::unique_ptr<SpaceWindow>&)> leave;
  };
  const Case cases[] = {
      {"closed", [](std::unique_ptr<SpaceWindow>& window) { window->close(); }},
      {"destroyed", [](std::unique_ptr<SpaceWindow>& window) { window.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.Messages.clear();
    Open();
    const int before = blocking.Runs();
    TypeInto("NewSpaceNameBox", "dev");
    window_->findChild<QPushButton*>("CreateButton")->click();
    ASSERT_TRUE(commands_.IsRunning());
    for (const char* name : {"CreateButton", "RenameButton", "SwitchButton", "DeleteButton"}) {
      EXPECT_FALSE(window_->findChild<QPushButton*>(name)->isEnabled()) << name;
    }
    // The "destroyed" case takes the list model away with the window, so the tester watching it
    // has to go first.
    tester_.reset();
    c.leave(window_);
    // Asks the command service for the end of the run, since the window may no longer exist and a
    // closed one isn't told.
    ASSERT_TRUE(
        test::Eventually([&] { return blocking.Runs() == before + 1 && !commands_.IsRunning(); }));
    EXPECT_EQ(blocking.Stdin(before + 1), "cancel\n");
    EXPECT_TRUE(driver_.Messages.empty()) << driver_.Titles().join(", ").toStdString();
    if (window_) {
      EXPECT_FALSE(window_->findChild<QPushButton*>("CreateButton")->isEnabled())
          << "the window heard nothing of the command's end";
      EXPECT_EQ(window_->findChild<QLineEdit*>("NewSpaceNameBox")->text(), "dev");
    }
  }
}

// Two listings overlap: the first fails and is held up by its message while the second finds
// "main". When the first goes on, it must drop its empty result instead of wiping the newer rows.
TEST(SpaceWindowStaleListingTest, AnOvertakenListingDoesNotReplaceTheNewerRows) {
  test::KovraWorkspace workspace;
  test::FakeKovra kovra;
  CommandService commands(2000);
  WorkspaceEditSpaceAction action(commands);
  const auto snapshots = workspace.Path() / ".kovra/snapshots";
  // Moves the folder away before the window exists, so that its first listing fails and shows a
  // message.
  std::filesystem::rename(snapshots, workspace.Path() / ".kovra/moved");
  SpaceWindow window(QString::fromStdString(workspace.Str()), &action);
  // While the first listing shows its message, the folder comes back and a second listing runs;
  // then the message is closed and the first listing ends without spaces.
  bool reloaded = false;
  // Becomes null when the message is destroyed, which is the sign that the first listing has moved
  // on past it.
  QPointer<MessageWindow> first;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* message = qobject_cast<MessageWindow*>(widget);
      if (!message || !message->isVisible() || reloaded) continue;
      // Set before the reload, so that a later tick of the timer doesn't do all this again.
      reloaded = true;
      first = message;
      // The folder must be back before the reload, and the message must stay open until the reload
      // is done; otherwise the two listings wouldn't overlap.
      std::filesystem::rename(workspace.Path() / ".kovra/moved", snapshots);
      window.ReloadSpaces();
      message->close();
    }
  });
  watcher.start(5);
  window.show();
  ASSERT_TRUE(test::Eventually([&] { return reloaded; }));
  // The message is deleted as the first listing goes on to its end without returning to the loop.
  ASSERT_TRUE(test::Eventually([&] { return first.isNull(); }));
  EXPECT_EQ(window.Items(), (Rows{{"main", true}}));
  // The selection must survive as well, since an emptied list would have lost it.
  EXPECT_EQ(window.GetSelected(), (SpaceItem{"main", true}));
}

}  // namespace
}  // namespace kovra::gui
