// Opening working folders (picker, recent folders, start-up) and the refusals of the scoped save
// pickers, on workspaces made by the real kovra; the view's own runs go to the stand-in.
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QThreadPool>

#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/windows/mainview/WorkspaceCommandsController.h"
#include "gui/read/recents/RecentsService.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "gui/support/WindowCloser.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

using gui::MessageWindowIcon;
using gui::RecentsService;

// Gives each test a repository with two snapshots and an empty recent list. The real kovra makes
// the snapshots through workspace_, while kovra_ counts only what the view itself runs, so a count
// of 0 means that the view started no command.
class MainViewOpeningTest : public MainViewFixture {
 protected:
  // Both saves hold the same file with different content. The list shows the newest first, so
  // Id(0) is "second" and Id(1) is "first".
  MainViewOpeningTest() {
    // No recent folder of another test opens at start-up.
    RecentsService::Clear();
    // Clear empties the list in memory only; the view reads the file at start-up, so the empty
    // list has to be written as well.
    RecentsService::Save();
    workspace_.Write("a.txt", "one");
    workspace_.Run({"save", "-m", "first"});
    workspace_.Write("a.txt", "two");
    workspace_.Run({"save", "-m", "second"});
  }
  // The window goes first, while driver_, kovra_ and workspace_ still exist: the base destructor
  // runs only after these members are gone. The list is emptied after that, so no folder of this
  // test reaches the next one.
  ~MainViewOpeningTest() override {
    window_.reset();
    RecentsService::Clear();
    RecentsService::Save();
  }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  // The latest folder comes first, at most 20 of them.
  QStringList Recents() {
    QStringList list;
    for (const std::string& entry : RecentsService::Top(20)) list << QString::fromStdString(entry);
    return list;
  }
  QWidget& Toast() { return Find<QWidget>("WorkspaceOverlay"); }
  // Reads the model as it is now, so a test that compares across a reload has to keep the returned
  // copy.
  std::string Id(int row) { return Model().ItemAt(row)->SnapshotId(); }

  KovraWorkspace workspace_;
  FakeKovra kovra_;
  DialogDriver driver_;
};

// The steps build on each other: each starts from the open folder, the selection and the recent
// list that the step before left.
TEST_F(MainViewOpeningTest, OpeningAFolderReloadsItAndRemembersIt) {
  TempDir plain;
  const QString plainPath = QString::fromStdString(plain.Str());
  Show();

  // The repository folder, in any case and with a trailing separator, opens its working folder.
  pickedFolder_ = Workspace() + "/.KOVRA/";
  MenuItem({"File", "Open Folder..."})->trigger();
  // The path and the toast are set by the time trigger() returns; the snapshots arrive later,
  // which is why only they are waited for.
  EXPECT_EQ(state_->WorkspacePath(), Workspace());
  EXPECT_TRUE(Toast().isVisible());
  ASSERT_TRUE(Eventually([&] { return (Model().rowCount()) == (2); }));
  // The rows come before the selection, so the row count alone would let the test go on without a
  // primary snapshot.
  ASSERT_TRUE(Eventually([&] { return view_->PrimarySnapshot() != nullptr; }));
  EXPECT_EQ(Recents(), QStringList{Workspace()});
  EXPECT_TRUE(driver_.Messages.empty());
  // The toast hides by itself. Without this wait, one left over from here would fail the check
  // below that reopening shows none.
  ASSERT_TRUE(Eventually([&] { return !Toast().isVisible(); }));

  // The folder that is open already: reloaded, the selection kept, no toast.
  ClickCard(1);
  // A click toggles: the newest card is selected after loading, the first click adds the older one
  // and this one drops the newest, so only the older stays selected.
  ClickCard(0);
  const std::string older = Id(1);
  ASSERT_EQ(view_->PrimarySnapshot()->SnapshotId(), older);
  // Created before the trigger, so that the signal of the reload cannot be missed.
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  pickedFolder_ = Workspace();
  MenuItem({"File", "Open Folder..."})->trigger();
  EXPECT_FALSE(Toast().isVisible());
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), older);

  // A folder without repository opens, with the notice, and goes first in the recent list.
  pickedFolder_ = plainPath;
  MenuItem({"File", "Open Folder..."})->trigger();
  EXPECT_EQ(state_->WorkspacePath(), plainPath);
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Not initialized");
  EXPECT_EQ(driver_.Messages[0].Message,
            "This folder is not a Kovra workspace.\nNo '.kovra' was found in the selected folder.");
  EXPECT_EQ(driver_.Messages[0].Details,
            "Selected folder:\n" + plainPath + "\n\nYou can initialize this folder later.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Warning);
  EXPECT_TRUE(Toast().isVisible());
  ASSERT_TRUE(Eventually([&] { return (Model().rowCount()) == (0); }));
  EXPECT_EQ(Recents(), (QStringList{plainPath, Workspace()}));

  // A recent folder that went away is reported and the open one stays.
  driver_.Messages.clear();
  // Goes to the controller directly, as a recent folder has no picker. Nothing was ever created at
  // this path.
  view_->Controller().OnOpenWorkspacePath(Workspace() + "/gone", true, true);
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Folder not found");
  EXPECT_EQ(driver_.Messages[0].Details, "Folder:\n" + Workspace() + "/gone");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Warning);
  EXPECT_EQ(state_->WorkspacePath(), plainPath);

  // A picker that fails, and the file-system root, are refused.
  driver_.Messages.clear();
  pickerFails_ = true;
  MenuItem({"File", "Open Folder..."})->trigger();
  // Reset before the second attempt, or the picker would throw again and "/" would never be
  // returned.
  pickerFails_ = false;
  pickedFolder_ = "/";
  MenuItem({"File", "Open Folder..."})->trigger();
  ASSERT_EQ(driver_.Titles(), (QStringList{"Folder picker failed", "Selecting a drive root is not supported"}));
  EXPECT_EQ(driver_.Messages[0].Details, "The picker broke.");
  EXPECT_EQ(state_->WorkspacePath(), plainPath);
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(MainViewOpeningTest, TheToastWidensForALongPathAndShowsItWhole) {
  TempDir plain;
  // The part added here is 76 characters long, so with the temporary folder in front the path
  // exceeds the limit of 76 used below and has to be shortened.
  const QString folder = QString::fromStdString(plain.Str()) +
                         "/a-very-long-directory-name-for-testing-the-toast/and-another-level-below-it";
  ASSERT_TRUE(QDir().mkpath(folder));
  Show();
  pickedFolder_ = folder;
  MenuItem({"File", "Open Folder..."})->trigger();
  ASSERT_TRUE(Toast().isVisible());
  const auto& path = Find<QLabel>("WorkspaceOverlayPathText");
  EXPECT_EQ(path.text(), gui::MainView::ShortenPathForOverlay(folder, 76));
  // The exact width depends on the font, so a range is checked; the last check compares the label
  // with the measured text, so that none of it is cut off.
  EXPECT_GT(Toast().width(), 320);
  EXPECT_LE(Toast().width(), 760);
  EXPECT_GE(path.width(), path.fontMetrics().horizontalAdvance(path.text()));
}

TEST_F(MainViewOpeningTest, StartUpOpensTheFirstRecentFolderThatStillExistsWithoutReorderingThem) {
  TempDir plain;
  const QString plainPath = QString::fromStdString(plain.Str());
  const QStringList recents{Workspace() + "/gone1", " ", Workspace() + "/gone2", plainPath, Workspace()};
  // Touch puts its entry in front, so going backwards leaves the list in the order written above:
  // the last folder touched, "gone1", ends up first.
  for (auto it = recents.rbegin(); it != recents.rend(); ++it) RecentsService::Touch(it->toStdString(), 20);
  RecentsService::Save();
  // Only what is on disk counts: the view reads the file.
  RecentsService::Clear();
  // The expected list is read back from the file instead of taken from `recents`, so it includes
  // whatever saving and loading do to the entries. Memory is emptied again afterwards.
  const QStringList saved = [&] {
    RecentsService::Load();
    QStringList list = Recents();
    RecentsService::Clear();
    return list;
  }();

  Show();
  // "gone1", the blank entry and "gone2" are passed over; plainPath is the first that exists, so
  // Workspace() behind it is not reached.
  EXPECT_EQ(state_->WorkspacePath(), plainPath);
  EXPECT_TRUE(pickerTitles_.isEmpty());
  EXPECT_EQ(driver_.Titles(), QStringList{"Not initialized"});
  // Had the start-up touched the folder it opened, plainPath would now be first.
  EXPECT_EQ(Recents(), saved);

  // The list is read once per view: a later change of the file is not seen.
  RecentsService::Clear();
  // This folder exists, so a second read of the file would return it; nullopt shows that there was
  // none.
  RecentsService::Touch(Workspace().toStdString(), 20);
  RecentsService::Save();
  RecentsService::Clear();
  EXPECT_EQ(view_->TryGetFirstExistingRecent(), std::nullopt);
}

TEST_F(MainViewOpeningTest, ScopedSavePickingRefusesWhatItCannotSave) {
  TempDir plain;
  Show();
  Open(Workspace(), 2);
  // The titles are compared once, after all cases, so the list has to start empty.
  pickerTitles_.clear();
  const QString id = QString::fromStdString(Id(0));
  // One attempt: `folders` chooses the picker and the controller call, and `picked` is what that
  // picker returns.
  struct Case {
    const char* name;
    QString workspace;
    QString baseId;
    bool folders;
    QStringList picked;
    bool pickerFails;
    QStringList message;  // title, message, details; empty: none shown
    MessageWindowIcon icon;
  };
  // The file is never created; the picker just returns its path.
  const QString outside = QString::fromStdString(plain.Str()) + "/x.txt";
  // The cases follow the order of the checks: working folder, repository, base snapshot, picker,
  // then the picked paths. The first three are refused before a picker opens.
  const std::vector<Case> cases = {
      {"no working folder", "", id, false, {}, false,
       {"Not initialized", "Select an initialized working folder first.", "Use File -> Open Folder..."},
       MessageWindowIcon::Warning},
      {"a folder without repository", QString::fromStdString(plain.Str()), id, true, {}, false,
       {"Not initialized", "Select an initialized working folder first.",
        "Working folder:\n" + QString::fromStdString(plain.Str())},
       MessageWindowIcon::Warning},
      {"no base snapshot", Workspace(), " ", false, {}, false,
       {"No base snapshot", "Select a base snapshot first.", "Tip: Right-click a snapshot item."},
       MessageWindowIcon::Info},
      {"the file picker fails", Workspace(), id, false, {}, true,
       {"File picker failed", "Failed to open file picker.", "The picker broke."}, MessageWindowIcon::Error},
      {"the folder picker fails", Workspace(), id, true, {}, true,
       {"Folder picker failed", "Failed to open folder picker.", "The picker broke."},
       MessageWindowIcon::Error},
      {"nothing picked", Workspace(), id, false, {}, false, {}, MessageWindowIcon::Info},
      {"a file outside", Workspace(), id, false, {Workspace() + "/a.txt", outside}, false,
       {"Invalid selection", "Selected file(s) must be inside the working folder.", outside},
       MessageWindowIcon::Error},
      {"the repository folder", Workspace(), id, true, {Workspace() + "/.kovra"}, false,
       {"Invalid selection", "Selected folder(s) must be inside the working folder.", Workspace() + "/.kovra"},
       MessageWindowIcon::Error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The state is changed behind the view's back: the view would reload on its change.
    const QSignalBlocker quiet(state_.get());
    // The blocker lasts for one pass, so the list keeps the snapshots of the first folder while
    // the controller sees the path of the case.
    state_->SetWorkspacePath(c.workspace);
    driver_.Messages.clear();
    pickerStarts_.clear();
    // The other picker returns nothing, so a call to the wrong one cannot pass for the pick of the
    // case.
    pickedFiles_ = c.folders ? QStringList{} : c.picked;
    pickedFolders_ = c.folders ? c.picked : QStringList{};
    pickerFails_ = c.pickerFails;
    // Folders go without the full scan and files with it, which the titles checked at the end
    // confirm.
    if (c.folders) {
      view_->Controller().OnSnapshotScopedSavePickFolders(c.baseId, false);
    } else {
      view_->Controller().OnSnapshotScopedSavePickFiles(c.baseId, true);
    }
    if (c.message.isEmpty()) {
      // Picking nothing is a cancel, not an error, so it stays silent.
      EXPECT_TRUE(driver_.Messages.empty());
    } else {
      // Stops the test here, as the checks below read the first message.
      ASSERT_EQ(driver_.Messages.size(), 1u);
      EXPECT_EQ((QStringList{driver_.Messages[0].Title, driver_.Messages[0].Message, driver_.Messages[0].Details}),
                c.message);
      EXPECT_EQ(driver_.Messages[0].Icon, c.icon);
    }
    // The pickers start in the working folder.
    for (const QString& start : pickerStarts_) EXPECT_EQ(start, Workspace());
  }
  // Eight cases but five titles: three never reach a picker. A failing picker notes its title
  // before it throws, so it counts. This also shows that the loop over the starts had something to
  // check.
  EXPECT_EQ(pickerTitles_, (QStringList{"Scoped Save (Full scan) - Pick Files", "Scoped Save - Pick Folders",
                                        "Scoped Save (Full scan) - Pick Files",
                                        "Scoped Save (Full scan) - Pick Files", "Scoped Save - Pick Folders"}));
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(MainViewOpeningTest, WindowCommandsKeepOrMoveTheSelectionAsTheyShould) {
  Show();
  Open(Workspace(), 2);
  ASSERT_TRUE(Eventually([&] { return view_->PrimarySnapshot() != nullptr; }));
  ClickCard(1);
  ClickCard(0);
  const std::string older = Id(1);
  ASSERT_EQ(view_->PrimarySnapshot()->SnapshotId(), older);

  // After the space window: spaces and snapshots again, the selection kept.
  driver_.OnWindow = [](QDialog& window) { window.reject(); };
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  MenuItem({"Workspace", "Space"})->trigger();
  // The reload comes even though the window was rejected, so it does not depend on a change made
  // there.
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), older);

  // After the fuse window: the newest selected. Only the closer takes that window.
  driver_.OnWindow = nullptr;
  // The reload may finish while the closer is still at work. Comparing with this count catches
  // that; waiting alone would then wait for a signal that had already come.
  const int loadsBefore = loaded.count();
  {
    // Has to exist before the trigger that opens the window.
    WindowCloser closer(QStringLiteral("FuseWindow"));
    MenuItem({"Workspace", "Fuse"})->trigger();
    ASSERT_TRUE(closer.Closed());
  }
  ASSERT_TRUE(loaded.count() > loadsBefore || test::WaitForNext(loaded));
  // The older snapshot was selected until now, so this shows that the selection moved.
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), Id(0));

  // AutoNote with one snapshot warns and runs nothing.
  driver_.Messages.clear();
  // Only the newest snapshot is selected at this point, one short of the two that are needed.
  CardMenuItem({"AutoNote", "Detail format", "Overwrite note"})->trigger();
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Message, "Select two snapshots first.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Warning);
  EXPECT_EQ(kovra_.Runs(), 0);
}

}  // namespace
}  // namespace kovra::test
