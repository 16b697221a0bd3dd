// Every command of the main view against the scripted stand-in kovra: which run or which window
// each menu item, navigation button and snapshot-menu item reaches, and the one-at-a-time gate.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "gui/windows/treediff/DiffWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/support/BackgroundReads.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "gui/support/WindowCloser.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

using R = gui::MessageWindowResult;

// The workspace is made by the real kovra (one snapshot, so there is a primary one); the view's
// own runs go to the stand-in.
class MainViewCommandsTest : public MainViewFixture {
 protected:
  MainViewCommandsTest() {
    workspace_.Write("a.txt", "one");
    workspace_.Write("c/d.txt", "two");
    workspace_.Run({"save", "-m", "first"});
    workspace_.Write("a.txt", "one changed");
    workspace_.Run({"save", "-m", "second"});
  }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  QString PrimaryId() { return QString::fromStdString(Model().ItemAt(0)->SnapshotId()); }
  void Click(const char* button) { Find<QPushButton>(button).click(); }
  QWidget& Overlay() { return Find<QWidget>("BusyOverlay"); }

  KovraWorkspace workspace_;
  FakeKovra kovra_;
  DialogDriver driver_;
  FakeOpener opener_;
};

TEST_F(MainViewCommandsTest, EveryCommandReachesItsRunOrItsWindow) {
  TempDir extractTarget;
  const QString out = QString::fromStdString((extractTarget.Path() / "out").string());
  Show(out);
  Open(Workspace(), 2);
  const QString id = PrimaryId();
  const QStringList save{"save", "--space", "main"};
  const QStringList saveFull{"save", "--full", "--space", "main"};
  const QStringList extract{"extract", "--space", "main", "--output", out, id};
  const QStringList verify{"verify", "--space", "main", id};
  const QStringList remove{"delete", id, "--space", "main"};
  const QStringList restore{"restore", "--space", "main", id};
  pickedFiles_ = QStringList{Workspace() + "/a.txt"};
  pickedFolders_ = QStringList{Workspace() + "/c"};
  const QStringList scopedFiles = gui::WorkspaceSaveAction::BuildSaveScopedArgList(
      "main", id, gui::WorkspaceSaveAction::NormalizeAndValidateScopedPaths({{"a.txt", false}}), false);
  const QStringList scopedFolders = gui::WorkspaceSaveAction::BuildSaveScopedArgList(
      "main", id, gui::WorkspaceSaveAction::NormalizeAndValidateScopedPaths({{"c", true}}), true);
  struct Case {
    QString trigger;
    std::function<void()> run;
    QStringList argv;   // the kovra run it starts, empty for none
    QString firstTitle;  // the first message it shows, empty for none
    R answer = R::None;  // to its confirmation
    QString window{};    // the window it opens instead (closed as soon as it is shown)
  };
  const auto menu = [this](QStringList path) { return [this, path] { MenuItem(path)->trigger(); }; };
  const auto card = [this](QStringList path) { return [this, path] { CardMenuItem(path)->trigger(); }; };
  const auto nav = [this](const char* name) { return [this, name] { Click(name); }; };
  const std::vector<Case> cases = {
      {"Save", menu({"Workspace", "Save", "Save"}), save, "Save completed"},
      {"NavSave", nav("NavSaveButton"), save, "Save completed"},
      {"Save full", menu({"Workspace", "Save", "Save (Full Scan)"}), saveFull, "Save completed"},
      {"Extract", menu({"Workspace", "Extract..."}), extract, "Extract completed"},
      {"NavExtract", nav("NavExtractButton"), extract, "Extract completed"},
      {"Verify", menu({"Workspace", "Verify"}), verify, "Verify completed"},
      {"NavVerify", nav("NavVerifyButton"), verify, "Verify completed"},
      {"Card Verify", card({"Verify"}), verify, "Verify completed"},
      {"Delete", menu({"Workspace", "Delete"}), remove, "Confirm delete", R::Yes},
      {"NavDelete", nav("NavDeleteButton"), remove, "Confirm delete", R::Yes},
      {"Card Delete", card({"Delete"}), remove, "Confirm delete", R::Yes},
      {"Restore", menu({"Workspace", "Restore"}), restore, "Confirm FULL restore", R::Yes},
      {"NavRestore", nav("NavRestoreButton"), restore, "Confirm FULL restore", R::Yes},
      {"Card Restore", card({"Restore"}), restore, "Confirm FULL restore", R::Yes},
      {"Space", menu({"Workspace", "Space"}), {}, "", R::None, "SpaceWindow"},
      {"NavSpace", nav("NavSpaceButton"), {}, "", R::None, "SpaceWindow"},
      {"Repair", menu({"Workspace", "Repair..."}), {}, "No repair data"},
      {"NavRepair", nav("NavRepairButton"), {}, "No repair data"},
      {"Activity", menu({"Workspace", "Activity..."}), {}, "", R::None, "ActivityWindow"},
      {"Fuse", menu({"Workspace", "Fuse"}), {}, "", R::None, "FuseWindow"},
      {"NavFuse", nav("NavFuseButton"), {}, "", R::None, "FuseWindow"},
      {"Card Fuse", card({"Fuse..."}), {}, "", R::None, "FuseWindow"},
      {"Config", menu({"Setting", "Edit Config..."}), {}, "", R::None, "ConfigWindow"},
      {"GC", menu({"Setting", "Run GC (Clean up)"}), {}, "", R::None, "GcWindow"},
      {"Estimate", card({"Repair Data...", "Estimate..."}), {"repair", "estimate", "--space", "main", id}, "Repair Data Estimate", R::Ok},
      {"Prepare", card({"Repair Data...", "Prepare..."}), {"repair", "prepare", "--space", "main", id}, "Prepare Repair Data", R::Ok},
      {"AutoNote alone", card({"AutoNote", "Standard format", "Append"}), {}, "AutoNote"},
      {"Scoped files", card({"Scoped Save", "Files..."}), scopedFiles, "Scoped save completed"},
      {"Scoped folders", card({"Scoped Save", "Folders (Full scan)..."}), scopedFolders, "Scoped save completed"},
      {"Delete multiple", card({"Delete multiple..."}), {}, "", R::None, "DeleteSnapshotsWindow"},
  };
  // What changes the repository, or may have, reloads the list; the next command waits for it,
  // as the snapshot commands act on the primary snapshot the reload selects.
  const QStringList reloading{"Save",        "NavSave",        "Save full",   "Delete",     "NavDelete",
                              "Card Delete", "Space",          "NavSpace",    "Fuse",       "NavFuse",
                              "Card Fuse",   "Scoped files",   "Scoped folders", "Delete multiple"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger.toStdString());
    // A command that reloads the list (fuse, save, delete) selects the newest snapshot again
    // after the list's read: every case starts once that has happened.
    ASSERT_TRUE(test::Eventually([this] { return view_->PrimarySnapshot() != nullptr; }));
    driver_.Messages.clear();
    if (c.answer != R::None) driver_.Answer(c.answer);
    const int before = kovra_.Runs();
    QSignalSpy reloaded(view_, &gui::MainView::SnapshotsLoaded);
    WindowCloser closer(c.window);
    c.run();
    // A command's run goes on after its trigger returns; the runner is free once it has ended.
    ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
    EXPECT_EQ(closer.Closed(), !c.window.isEmpty());
    if (reloading.contains(c.trigger)) {
      ASSERT_TRUE(reloaded.count() > 0 || test::WaitForNext(reloaded));
      ASSERT_NE(view_->PrimarySnapshot(), nullptr);
    }
    if (c.argv.isEmpty()) {
      EXPECT_EQ(kovra_.Runs(), before);
    } else {
      ASSERT_EQ(kovra_.Runs(), before + 1) << driver_.Titles().join(" | ").toStdString();
      EXPECT_EQ(kovra_.Argv(before + 1), c.argv);
      EXPECT_EQ(kovra_.Cwd(before + 1), Workspace());
    }
    if (c.window.isEmpty()) {
      ASSERT_FALSE(driver_.Messages.empty());
      EXPECT_EQ(driver_.Messages.front().Title, c.firstTitle);
    } else {
      EXPECT_TRUE(driver_.Messages.empty());
    }
    EXPECT_FALSE(view_->IsCommandRunning());
  }

  // With a second snapshot selected, AutoNote writes into the primary from the secondary. The
  // saves above reloaded the list; one more reload, awaited, settles it first.
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  view_->ReloadSnapshots(true);
  ASSERT_TRUE(test::WaitForNext(loaded));
  ClickCard(1);
  const QString secondary = QString::fromStdString(Model().ItemAt(1)->SnapshotId());
  const std::pair<QStringList, QStringList> notes[] = {
      {{"AutoNote", "Standard format", "Append"}, {"standard", "--append"}},
      {{"AutoNote", "Standard format", "Replace last AutoNote"}, {"standard", "--replace"}},
      {{"AutoNote", "Standard format", "Overwrite note"}, {"standard", "--overwrite"}},
      {{"AutoNote", "Detail format", "Append"}, {"detail", "--append"}},
      {{"AutoNote", "Detail format", "Replace last AutoNote"}, {"detail", "--replace"}},
      {{"AutoNote", "Detail format", "Overwrite note"}, {"detail", "--overwrite"}},
  };
  for (const auto& [path, tail] : notes) {
    SCOPED_TRACE(path.join(" > ").toStdString());
    const int before = kovra_.Runs();
    driver_.Messages.clear();
    if (tail.last() == "--overwrite") driver_.Answer(R::Yes);
    CardMenuItem(path)->trigger();
    ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
    ASSERT_EQ(kovra_.Runs(), before + 1) << driver_.Titles().join("|").toStdString();
    EXPECT_EQ(kovra_.Argv(before + 1), (QStringList{"autonote", "--primary", id, "--secondary", secondary,
                                                     "--space", "main", "--format"} + tail));
  }
}

TEST_F(MainViewCommandsTest, ACardsMenuActsOnThatCardWhateverIsSelected) {
  Show();
  Open(Workspace(), 2);
  const gui::SnapshotListItem a = *Model().ItemAt(0);
  const gui::SnapshotListItem b = *Model().ItemAt(1);
  const QString idB = QString::fromStdString(b.SnapshotId());
  pickedFiles_ = QStringList{Workspace() + "/a.txt"};
  QStringList diffs;
  auto closer = WindowCloser::OfType<gui::DiffWindow>([&](gui::DiffWindow& window) {
    test::SettleBackgroundReads();
    diffs.append(window.TryBuildDiffArguments(false).Arguments.join(' '));
  });
  struct Case {
    QStringList item;
    QStringList argv;     // the run it starts
    QString diff{};       // or the diff it sets up
    R answer = R::None;   // to its first message, which names the snapshot when `names` is set
    bool names = false;
  };
  const std::vector<Case> cases = {
      {{"Verify"}, {"verify", "--space", "main", idB}},
      {{"Diff"}, {}, "diff main " + idB + " . --no-list --limit 200"},
      {{"Repair Data...", "Estimate..."}, {"repair", "estimate", "--space", "main", idB}, "", R::Ok},
      {{"Repair Data...", "Prepare..."}, {"repair", "prepare", "--space", "main", idB}, "", R::Ok},
      {{"Scoped Save", "Files..."},
       gui::WorkspaceSaveAction::BuildSaveScopedArgList(
           "main", idB, gui::WorkspaceSaveAction::NormalizeAndValidateScopedPaths({{"a.txt", false}}), false)},
      {{"Restore"}, {"restore", "--space", "main", idB}, "", R::Yes, true},
      {{"Delete"}, {"delete", idB, "--space", "main"}, "", R::Yes, true},
  };
  for (const bool aSelected : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE((c.item.join(" > ") + (aSelected ? " with A selected" : " with nothing selected")).toStdString());
      view_->JumpToSnapshotIndex(0);
      if (!aSelected) ClickCard(0);
      ASSERT_EQ(view_->PrimarySnapshot() != nullptr, aSelected);
      driver_.Messages.clear();
      diffs.clear();
      if (c.answer != R::None) driver_.Answer(c.answer);
      const int before = kovra_.Runs();
      QSignalSpy reloaded(view_, &gui::MainView::SnapshotsLoaded);

      // A right click on card B opens its menu, the selection unchanged.
      const QPoint onB = List().visualRect(List().model()->index(1, 0)).center();
      QContextMenuEvent click(QContextMenuEvent::Mouse, onB, List().viewport()->mapToGlobal(onB));
      QApplication::sendEvent(List().viewport(), &click);
      auto& menu = Find<QMenu>("SnapshotMenu");
      ASSERT_TRUE(menu.isVisible());
      EXPECT_EQ(view_->PrimarySnapshot() != nullptr, aSelected);
      QAction* item = CardMenuItem(c.item);
      menu.hide();
      item->trigger();
      ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));

      if (c.diff.isEmpty()) {
        ASSERT_EQ(kovra_.Runs(), before + 1) << driver_.Titles().join(" | ").toStdString();
        EXPECT_EQ(kovra_.Argv(before + 1), c.argv);
      } else {
        EXPECT_EQ(diffs, QStringList{c.diff});
      }
      if (c.names) {
        ASSERT_FALSE(driver_.Messages.empty());
        const QString message = driver_.Messages.front().Message;
        EXPECT_TRUE(message.contains(b.DateText())) << message.toStdString();
        EXPECT_TRUE(message.contains(gui::SnapshotListItem::ShortId(b.SnapshotId()))) << message.toStdString();
        EXPECT_FALSE(message.contains(gui::SnapshotListItem::ShortId(a.SnapshotId())));
      }
      if (c.item == QStringList{"Delete"}) {
        ASSERT_TRUE(reloaded.count() > 0 || test::WaitForNext(reloaded));
      }
    }
  }
}

TEST_F(MainViewCommandsTest, DiffOpensTheSetUpWindowForOneOrTwoSelectedSnapshots) {
  Show();
  Open(Workspace(), 2);
  const QString newest = QString::fromStdString(Model().ItemAt(0)->SnapshotId());
  const QString older = QString::fromStdString(Model().ItemAt(1)->SnapshotId());
  // Each set-up window is closed as it appears, after noting what it would run and whether it
  // was modal to the main window.
  QStringList commands;
  std::vector<bool> modal;
  auto closer = WindowCloser::OfType<gui::DiffWindow>([&](gui::DiffWindow& window) {
    // The window fills its snapshot pickers from a read on the thread pool.
    test::SettleBackgroundReads();
    commands.append(window.TryBuildDiffArguments(false).Arguments.join(' '));
    modal.push_back(window.isModal() || window.windowModality() != Qt::NonModal);
  });
  // One snapshot (the newest is selected after loading) against the working folder, from each of
  // the three places the command sits.
  MenuItem({"Workspace", "Diff"})->trigger();
  Click("NavDiffButton");
  CardMenuItem({"Diff"})->trigger();
  const QString againstWorkingFolder = "diff main " + newest + " . --no-list --limit 200";
  EXPECT_EQ(commands, QStringList(3, againstWorkingFolder));
  EXPECT_EQ(modal, std::vector<bool>(3, true));
  for (const auto& message : driver_.Messages) ADD_FAILURE() << message.Title.toStdString() << ": " << message.Message.toStdString();

  // Two snapshots: the primary one is the left side even when the other one is newer.
  ClickCard(0);
  ClickCard(1);
  ClickCard(0);
  ASSERT_EQ(view_->PrimarySnapshot()->SnapshotId(), older.toStdString());
  commands.clear();
  MenuItem({"Workspace", "Diff"})->trigger();
  EXPECT_EQ(commands, QStringList{"diff main " + older + " " + newest + " --no-list --limit 200"});

  // Nothing selected: only a message.
  ClickCard(0);
  ClickCard(1);
  ASSERT_EQ(view_->PrimarySnapshot(), nullptr);
  commands.clear();
  MenuItem({"Workspace", "Diff"})->trigger();
  EXPECT_TRUE(commands.isEmpty());
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Diff");
  EXPECT_EQ(driver_.Messages[0].Message, "Select 1 or 2 snapshots first.");
  EXPECT_EQ(driver_.Messages[0].Details, "1 snapshot = Snapshot vs Workspace\n2 snapshots = Snapshot vs Snapshot");
  EXPECT_EQ(driver_.Messages[0].Icon, gui::MessageWindowIcon::Info);
  EXPECT_FALSE(view_->IsCommandRunning());
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(MainViewCommandsTest, FolderCommandsOpenPickAndShowTheWorkingFolder) {
  TempDir other;
  std::filesystem::create_directories(other.Path() / ".kovra");
  Show();
  // With no working folder and no recent one, the view asks for a folder as it appears.
  EXPECT_EQ(pickerTitles_, QStringList{"Open Working Folder"});
  pickerTitles_.clear();
  Open(Workspace(), 2);
  pickedFolder_ = QString::fromStdString(other.Str());
  Click("NavWorkingFolderButton");
  EXPECT_EQ(state_->WorkspacePath().toStdString(), other.Str());
  EXPECT_EQ(pickerTitles_, QStringList{"Open Working Folder"});
  // The toast names the folder that was opened.
  EXPECT_TRUE(Find<QWidget>("WorkspaceOverlay").isVisible());
  EXPECT_EQ(Text("WorkspaceOverlayNameText").toStdString(), other.Path().filename().string());
  EXPECT_EQ(Text("WorkspaceOverlayPathText").toStdString(), other.Str());
  ASSERT_TRUE(Eventually([&] { return !Find<QWidget>("WorkspaceOverlay").isVisible(); }));

  // A picked .kovra folder stands for its workspace; the badge opens the picker too.
  pickedFolder_ = Workspace() + "/.kovra";
  Find<QPushButton>("WorkingFolderBadge").click();
  EXPECT_EQ(state_->WorkspacePath(), Workspace());
  pickedFolder_ = QString::fromStdString(other.Str());
  MenuItem({"File", "Open Folder..."})->trigger();
  EXPECT_EQ(state_->WorkspacePath().toStdString(), other.Str());

  // The file-system root is refused.
  pickedFolder_ = "/";
  driver_.Messages.clear();
  Click("NavWorkingFolderButton");
  EXPECT_EQ(state_->WorkspacePath().toStdString(), other.Str());
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Selecting a drive root is not supported");

  Click("NavRevealButton");
  EXPECT_EQ(opener_.Opened(), other.Str() + "\n");
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(MainViewCommandsTest, InitializeRunsInitInAFolderWithoutRepository) {
  TempDir plain;
  Show();
  state_->SetWorkspacePath(QString::fromStdString(plain.Str()));
  for (const auto& trigger : std::vector<std::function<void()>>{
           [&] { MenuItem({"Workspace", "Initialize"})->trigger(); },
           [&] { Click("NavInitializeButton"); }}) {
    const int before = kovra_.Runs();
    trigger();
    ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
    ASSERT_EQ(kovra_.Runs(), before + 1);
    EXPECT_EQ(kovra_.Argv(before + 1), QStringList{"init"});
    EXPECT_EQ(kovra_.Cwd(before + 1).toStdString(), plain.Str());
  }
}

TEST_F(MainViewCommandsTest, SavePressedTwiceRunsOnceAndTheViewKeepsTakingInputMeanwhile) {
  Show();
  Open(Workspace(), 2);
  pickerTitles_.clear();
  kovra_.WaitForStdin();
  QAction* refresh = MenuItem({"File", "Refresh"});
  QAction* openFolder = MenuItem({"File", "Open Folder..."});
  QPushButton& save = Find<QPushButton>("NavSaveButton");
  auto& jumpBox = Find<QLineEdit>("SnapshotJumpBox");
  bool sawRun = false;
  driver_.OnProgress = [&](gui::ProgressWindow& progress) {
    EXPECT_TRUE(view_->IsCommandRunning());
    EXPECT_TRUE(Overlay().isVisible());
    // The controls that start commands are off, menu items and their key gestures included...
    EXPECT_FALSE(refresh->isEnabled());
    EXPECT_FALSE(openFolder->isEnabled());
    EXPECT_FALSE(save.isEnabled());
    // The overlay never takes the focus.
    EXPECT_EQ(window_->focusWidget(), &List());
    save.click();
    MenuItem({"Workspace", "Save", "Save"})->trigger();
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      save.mapTo(window_.get(), save.rect().center()));
    QTest::keyClick(&List(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(pickerTitles_, QStringList());
    // ...while every other control keeps its keys.
    QTest::keyClicks(&jumpBox, "12");
    EXPECT_EQ(jumpBox.text(), "12");
    sawRun = true;
    progress.CancelButton()->click();
  };
  window_->activateWindow();
  ASSERT_TRUE(test::Eventually([&] { return QApplication::activeWindow() == window_.get(); }));
  List().setFocus(Qt::OtherFocusReason);
  save.click();
  ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
  EXPECT_TRUE(sawRun);
  EXPECT_EQ(kovra_.Runs(), 1);
  EXPECT_EQ(driver_.ProgressTitles.size(), 1u);

  // Afterwards everything works again, and the keys go where they went before the run.
  EXPECT_EQ(window_->focusWidget(), &List());
  EXPECT_FALSE(Overlay().isVisible());
  EXPECT_TRUE(refresh->isEnabled());
  EXPECT_TRUE(openFolder->isEnabled());
  EXPECT_TRUE(save.isEnabled());
  driver_.OnProgress = nullptr;
  std::filesystem::remove(std::filesystem::path(std::getenv("KOVRA_FAKE_DIR")) / "wait-stdin");
  save.click();
  ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
  EXPECT_EQ(kovra_.Runs(), 2);
}

TEST_F(MainViewCommandsTest, ACommandHoldsTheRunnerUntilItSaysItHasFinished) {
  Show();
  QAction* refresh = MenuItem({"File", "Refresh"});
  // A work that throws ends its command at once and leaves the view usable.
  EXPECT_THROW(view_->RunExclusive([](const auto&) { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_FALSE(view_->IsCommandRunning());
  EXPECT_FALSE(Overlay().isVisible());
  EXPECT_TRUE(refresh->isEnabled());

  gui::ExclusiveCommandRunner::Finished first;
  ASSERT_TRUE(view_->RunExclusive([&](const gui::ExclusiveCommandRunner::Finished& finished) { first = finished; }));
  // The work has returned but its command lives on: a second one is dropped, not queued.
  EXPECT_TRUE(view_->IsCommandRunning());
  EXPECT_FALSE(refresh->isEnabled());
  bool secondRan = false;
  EXPECT_FALSE(view_->RunExclusive([&](const auto&) { secondRan = true; }));
  EXPECT_FALSE(secondRan);
  first();
  EXPECT_FALSE(view_->IsCommandRunning());
  EXPECT_TRUE(refresh->isEnabled());

  // A late second call of an old command's finished does not end the command that runs now.
  gui::ExclusiveCommandRunner::Finished next;
  ASSERT_TRUE(view_->RunExclusive([&](const gui::ExclusiveCommandRunner::Finished& finished) { next = finished; }));
  first();
  EXPECT_TRUE(view_->IsCommandRunning());
  next();
  EXPECT_FALSE(view_->IsCommandRunning());
}


// A failed save leaves its dialog open for the user, but only while it speaks of the folder in
// view: opening another working folder closes it.
TEST_F(MainViewCommandsTest, AFailedRunsDialogClosesWhenAnotherWorkingFolderOpens) {
  Show();
  Open(Workspace(), 2);
  kovra_.SetStderr("Error: The repository is locked by another kovra process.\n");
  kovra_.SetExit(3);
  Find<QPushButton>("NavSaveButton").click();
  ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning() && !driver_.Messages.empty(); }));
  ASSERT_FALSE(driver_.Progress.empty());
  const QPointer<gui::ProgressWindow> failed = driver_.Progress.back();
  ASSERT_TRUE(failed && failed->isVisible());
  EXPECT_EQ(failed->TitleText()->text(), "Save failed (exit code 3)");

  KovraWorkspace other;
  other.Write("b.txt", "b");
  other.Run({"save", "-m", "other"});
  Open(QString::fromStdString(other.Str()), 1);
  EXPECT_TRUE(failed.isNull() || !failed->isVisible());
}

}  // namespace
}  // namespace kovra::test
