// The main view on workspaces made by the real kovra: spaces, snapshots, selection, the Overview
// and the Notes tab as a user sees them.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThreadPool>
#include <cstdio>

#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/windows/spaces/SpaceWindow.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/kit/autosavestrip/AutosaveStrip.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/DoubleClick.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/Eventually.h"
#include "gui/support/SignalWait.h"
#include "support/ChildProcess.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {

using gui::OverviewFigures;
using gui::SelectionRoleItemDelegate;

// Each test gets its own workspace on disk. Expected values come from manifest.db by SQL, not from
// the view, so a wrong listing cannot confirm itself.
class MainViewWorkspaceTest : public MainViewFixture {
 protected:
  // Three snapshots in "main" (notes "first" ... "third") and one in "dev".
  void MakeHistory() {
    ws_.Write("a.txt", "one");
    ws_.Run({"save", "-m", "first"});
    ws_.Write("b.txt", "two two");
    ws_.Run({"save", "-m", "second"});
    // The 3000 bytes lift the newest snapshot's total into the KB range, which the Overview test
    // expects as its unit.
    ws_.Write("c/d.txt", std::string(3000, 'x'));
    ws_.Run({"save", "-m", "third"});
    ws_.Run({"space", "create", "dev"});
    ws_.Run({"save", "--space", "dev", "-m", "dev one"});
  }
  // Newest first, in the order the list should have: after MakeHistory, Ids("main")[0] is "third"
  // and [2] is "first". Only rows with status 1 count. Call it again after a save or delete, since
  // the result is a copy of that moment.
  std::vector<std::string> Ids(const std::string& space) {
    return ws_.Query(ws_.Str() + "/.kovra/store/manifests/manifest.db",
                     "select snapshot_id from snapshots where space = '" + space +
                         "' and status = 1 order by snapshot_id desc");
  }
  // An id without a row makes at(0) throw, which fails the test instead of comparing with an empty
  // value.
  std::string Column(const std::string& column, const std::string& id) {
    return ws_.Query(ws_.Str() + "/.kovra/store/manifests/manifest.db",
                     "select " + column + " from snapshots where snapshot_id = '" + id + "'")
        .at(0);
  }
  // A row with no role gives an empty string, so "" in an expectation means neither primary nor
  // secondary.
  QString Role(int row) {
    return Model().index(row).data(SelectionRoleItemDelegate::kRole).toString();
  }
  QString Folder() const { return QString::fromStdString(ws_.Str()); }

  KovraWorkspace ws_;
};

TEST_F(MainViewWorkspaceTest, ListsSpacesAndSnapshotsNewestFirstAndShowsTheNewest) {
  MakeHistory();
  Show();
  EXPECT_EQ(Text("WorkingFolderStateText"), "(not selected)");
  Open(Folder(), 3);

  const std::vector<std::string> ids = Ids("main");
  ASSERT_EQ(ids.size(), 3u);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Model().ItemAt(row)->SnapshotId(), ids[row]) << row;
  QComboBox& spaces = Find<QComboBox>("SpaceCombo");
  QStringList names;
  for (int i = 0; i < spaces.count(); ++i) names << spaces.itemText(i);
  // "dev" comes first in the chooser although "main" is the current space, so the current text
  // below cannot be right merely because the first entry was taken.
  EXPECT_EQ(names, (QStringList{"dev", "main"}));
  EXPECT_EQ(spaces.currentText(), "main");
  EXPECT_EQ(Text("WorkingFolderPathText"), Folder());
  EXPECT_FALSE(Find<QLabel>("WorkingFolderStateText").isVisible());

  // The newest is selected and shown, with the figures of its row.
  ASSERT_NE(view_->PrimarySnapshot(), nullptr);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[0]);
  EXPECT_EQ(Role(0), "KovraPrimary");
  EXPECT_EQ(Text("OvSnapshotId").toStdString(), ids[0]);
  {
    // A value too wide for the Overview ends in "…"; its text stays whole.
    auto& id = Find<gui::ElidedLabel>("OvSnapshotId");
    // Half the width of the whole text is too narrow for it whatever font the machine uses. The
    // events are then processed so that the label has taken its new size before its shown text is
    // read.
    id.setFixedWidth(id.fontMetrics().horizontalAdvance(id.text()) / 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(id.ShownText().endsWith(QChar(0x2026))) << id.ShownText().toStdString();
    EXPECT_EQ(id.text().toStdString(), ids[0]);
    // setFixedWidth set both the minimum and the maximum, so both have to be undone to let the
    // layout size the label again.
    id.setMinimumWidth(0);
    id.setMaximumWidth(QWIDGETSIZE_MAX);
  }
  EXPECT_EQ(Text("OvSpace"), "main");
  EXPECT_EQ(Text("DetailHeaderSpace"), "main");
  EXPECT_EQ(Text("DetailHeaderSeparator"), ">");
  EXPECT_EQ(Text("DetailHeaderDate"), view_->PrimarySnapshot()->DateText());
  EXPECT_EQ(Text("OvDate"), view_->PrimarySnapshot()->DateText());
  EXPECT_EQ(Text("OvFiles").toStdString(), Column("file_count", ids[0]));
  // The expected parts go through the same formatting helpers as the view, so this compares the
  // figure with the database. The literal "KB" further down checks the unit independently of them.
  const OverviewFigures::TotalSizeParts size =
      OverviewFigures::SplitTotalSize(OverviewFigures::FormatBytes(std::stoll(Column("total_bytes", ids[0]))));
  EXPECT_EQ(Text("OvTotalSizeValue"), size.Value);
  EXPECT_EQ(Text("OvTotalSizeUnit"), size.Unit);
  EXPECT_EQ(size.Unit, "KB");
  EXPECT_EQ(Text("OvVersion").toStdString(), Column("version", ids[0]));

  // The Notes tab reads the note when it is shown.
  QSignalSpy noted(view_, &gui::MainView::NoteShown);
  Find<QTabWidget>("DetailTabs").setCurrentWidget(&Find<QWidget>("NotesTab"));
  ASSERT_TRUE(test::WaitForNext(noted));
  EXPECT_EQ(Find<QPlainTextEdit>("NotesText").toPlainText().trimmed(), "third");

  // Another space: only its snapshots, its newest selected; the state follows the chooser.
  spaces.setCurrentText("dev");
  // The state has changed by the time setCurrentText returns, while the list is filled later and
  // has to be waited for.
  EXPECT_EQ(state_->SpaceName(), "dev");
  ASSERT_TRUE(Eventually([&] { return (Model().rowCount()) == (1); }));
  EXPECT_EQ(Model().ItemAt(0)->SnapshotId(), Ids("dev").at(0));
  // The Notes tab is still the open one, so it has to load the note of the newly selected snapshot
  // without another switch of tabs.
  ASSERT_TRUE(Eventually([&] { return (Find<QPlainTextEdit>("NotesText").toPlainText().trimmed()) == (QString("dev one")); }));
}

// Runs through every pairing of current space, way of making it current and space picked. After
// each step the list must match the chooser, and a command started then must name that same space.
TEST_F(MainViewWorkspaceTest, TheListedSnapshotsBelongToTheSpaceTheChooserShows) {
  MakeHistory();
  FakeKovra kovra;
  // Each run is logged, then done by the real kovra.
  kovra.SetHook("xargs -0 -a \"$KOVRA_FAKE_DIR/run$1/argv\" \"$KOVRA_REAL\"");
  DialogDriver driver;
  struct Case {
    const char* current;  // the space made current outside the chooser
    bool shell;           // by `kovra space use` before the folder was opened, else in the Spaces window
    const char* picked;   // then chosen in the chooser
  };
  std::vector<Case> cases;
  // Two current spaces, two ways to set them and two picks give eight cases. In four of them the
  // pick equals the current space, so choosing it changes nothing and the list must simply stay
  // right.
  for (const char* current : {"dev", "main"}) {
    for (const bool shell : {true, false}) {
      for (const char* picked : {"main", "dev"}) cases.push_back({current, shell, picked});
    }
  }
  const auto listed = [this] {
    std::vector<std::string> ids;
    for (int row = 0; row < Model().rowCount(); ++row) ids.push_back(Model().ItemAt(row)->SnapshotId());
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + (c.shell ? " by the shell, " : " in the Spaces window, ") + c.picked +
                 " picked");
    // For a switch in the Spaces window the folder is first opened on the other space, so that the
    // switch really changes something. With "dev" as the target, the view starts on "main".
    const std::string other = std::string(c.current) == "dev" ? "main" : "dev";
    ws_.Run({"space", "use", c.shell ? c.current : other});
    // A new state object is in place before Show, so the space chosen in the previous case is not
    // carried into this one.
    state_ = std::make_shared<gui::AppStateService>();
    Show();
    // The count is that of the space current at opening: 3 cards for "main", 1 for "dev".
    Open(Folder(), static_cast<int>(Ids(c.shell ? c.current : other).size()));
    QComboBox& spaces = Find<QComboBox>("SpaceCombo");
    if (!c.shell) {
      // The handler has to be set before the menu item is triggered, because it works the dialog
      // while that is open. It is taken away afterwards so that later dialogs are not treated as a
      // Spaces window.
      driver.OnWindow = [&](QDialog& dialog) {
        auto& window = *qobject_cast<gui::SpaceWindow*>(&dialog);
        ASSERT_TRUE(test::Eventually([&] { return !window.Items().empty(); }));
        auto& rows = *window.findChild<QListWidget*>("SpacesList");
        for (std::size_t i = 0; i < window.Items().size(); ++i) {
          // The list rows and Items() run in the same order, so the index of the item is used as
          // the row to select.
          if (window.Items()[i].Name == c.current) rows.setCurrentRow(static_cast<int>(i));
        }
        window.findChild<QPushButton*>("SwitchButton")->click();
        // The switch does not finish within the click. The window is closed only once its own
        // items mark the target as current, with up to 30 seconds allowed for the real program.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
              for (const gui::SpaceItem& item : window.Items()) {
                if (item.Name == c.current && item.IsCurrent) return true;
              }
              return false;
            },
            30000));
        window.reject();
      };
      MenuItem({"Workspace", "Space"})->trigger();
      driver.OnWindow = nullptr;
    }
    // Both conditions are tested in one wait because the chooser and the list need not change at
    // the same moment. Either alone could hold while the other still shows the old space.
    ASSERT_TRUE(Eventually([&] { return spaces.currentText() == c.current && listed() == Ids(c.current); }));

    spaces.setCurrentText(c.picked);
    ASSERT_TRUE(Eventually([&] { return listed() == Ids(c.picked); }))
        << spaces.currentText().toStdString() << " lists " << listed().size();
    EXPECT_EQ(spaces.currentText(), c.picked);
    EXPECT_EQ(state_->SpaceName(), c.picked);
    // A command acts on the space shown and on one of its snapshots (its newest when none is
    // selected: a reload that keeps the selection finds none of another space's snapshots).
    const std::vector<std::string> ids = Ids(c.picked);
    const QString selector = view_->PrimarySnapshot() ? QString::fromStdString(view_->PrimarySnapshot()->SnapshotId()) : "@0";
    EXPECT_TRUE(selector == "@0" || std::find(ids.begin(), ids.end(), selector.toStdString()) != ids.end());
    // The counter goes on across the cases, and a switch in the Spaces window may have added to
    // it. Only the difference shows that Verify started exactly one run, and that run has the
    // number before + 1.
    const int before = kovra.Runs();
    MenuItem({"Workspace", "Verify"})->trigger();
    ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
    ASSERT_EQ(kovra.Runs(), before + 1) << driver.Titles().join(" | ").toStdString();
    EXPECT_EQ(kovra.Argv(before + 1), (QStringList{"verify", "--space", c.picked, selector}));
    EXPECT_EQ(driver.Messages.back().Title, "Verify completed");
  }
}

TEST_F(MainViewWorkspaceTest, KeepsAtMostTwoSelectedWithAPrimaryAndASecondary) {
  MakeHistory();
  Show();
  Open(Folder(), 3);
  const std::vector<std::string> ids = Ids("main");

  // Opening has already selected row 0, and a click toggles a card. This click therefore adds row
  // 2 as the second selection rather than replacing the first.
  ClickCard(2);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[0]);
  ASSERT_NE(view_->SecondarySnapshot(), nullptr);
  EXPECT_EQ(view_->SecondarySnapshot()->SnapshotId(), ids[2]);
  EXPECT_EQ(Role(0), "KovraPrimary");
  EXPECT_EQ(Role(2), "KovraSecondary");

  // A third card is deselected again: the card just added gives way.
  ClickCard(1);
  // The size is checked apart from the roles: a third card could stay highlighted in the list
  // while the two roles still looked right.
  EXPECT_EQ(List().selectionModel()->selectedIndexes().size(), 2);
  EXPECT_FALSE(List().selectionModel()->isRowSelected(1, QModelIndex()));
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[0]);
  EXPECT_EQ(Role(1), "");

  // Deselecting the primary makes the remaining one primary, and the Overview follows it.
  ClickCard(0);
  ASSERT_NE(view_->PrimarySnapshot(), nullptr);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[2]);
  EXPECT_EQ(view_->SecondarySnapshot(), nullptr);
  EXPECT_EQ(Role(2), "KovraPrimary");
  EXPECT_EQ(Text("OvSnapshotId").toStdString(), ids[2]);

  // Nothing selected: an empty Overview.
  ClickCard(2);
  EXPECT_EQ(view_->PrimarySnapshot(), nullptr);
  EXPECT_EQ(Text("OvSnapshotId"), "");
  EXPECT_EQ(Text("OvFiles"), "");
}

TEST_F(MainViewWorkspaceTest, RefreshKeepsTheSelectedSnapshotsAndASaveSelectsTheNewest) {
  MakeHistory();
  Show();
  Open(Folder(), 3);
  const std::vector<std::string> ids = Ids("main");
  // Row 0 starts as primary. Row 2 joins as secondary, the click on row 0 deselects it and
  // promotes row 2, and row 1 then joins as secondary. The primary is now below the secondary, an
  // order that a recomputation from the top of the list would turn round.
  ClickCard(2);
  ClickCard(0);  // ids[2] is primary now
  ClickCard(1);  // ids[1] secondary
  ASSERT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[2]);

  // The fourth snapshot moves the others down by one: ids[2] goes from row 2 to row 3 and ids[1]
  // from row 1 to row 2. Keeping row numbers instead of ids would therefore select the wrong
  // cards.
  ws_.Write("e.txt", "new");
  ws_.Run({"save", "-m", "fourth"});
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  MenuItem({"File", "Refresh"})->trigger();
  ASSERT_TRUE(test::WaitForNext(loaded));
  ASSERT_EQ(Model().rowCount(), 4);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[2]);
  ASSERT_NE(view_->SecondarySnapshot(), nullptr);
  EXPECT_EQ(view_->SecondarySnapshot()->SnapshotId(), ids[1]);

  // With true the reload drops both kept selections and takes the newest alone, as after a save.
  view_->ReloadSnapshots(true);
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), Ids("main").at(0));
  EXPECT_EQ(view_->SecondarySnapshot(), nullptr);
}

TEST_F(MainViewWorkspaceTest, SaveFromTheMenuListsAndSelectsTheNewSnapshot) {
  MakeHistory();
  FakeKovra kovra;
  kovra.PassThrough();
  DialogDriver driver;
  Show();
  Open(Folder(), 3);
  // Row 0 is deselected and row 2 selected, which leaves an old snapshot as the only selection.
  // Otherwise the newest card being primary after the save would prove little.
  ClickCard(0);
  ClickCard(2);
  ws_.Write("e.txt", "new");
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  MenuItem({"Workspace", "Save", "Save"})->trigger();
  ASSERT_TRUE(test::Eventually([this] { return !view_->IsCommandRunning(); }));
  EXPECT_EQ(driver.Titles(), QStringList{"Save completed"});
  ASSERT_TRUE(test::WaitForNext(loaded));
  const std::vector<std::string> ids = Ids("main");
  ASSERT_EQ(ids.size(), 4u);
  ASSERT_EQ(Model().rowCount(), 4);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[0]);
  EXPECT_EQ(view_->SecondarySnapshot(), nullptr);
  EXPECT_EQ(Role(0), "KovraPrimary");
  // Row 3 is the card that was selected as row 2 before the save, so its role must be gone.
  EXPECT_EQ(Role(3), "");
  EXPECT_EQ(Text("OvSnapshotId").toStdString(), ids[0]);
}

TEST_F(MainViewWorkspaceTest, OnlyTheLatestReloadIsAppliedAndVanishedSnapshotsLeaveNoSelection) {
  MakeHistory();
  Show();
  Open(Folder(), 3);
  ASSERT_TRUE(Eventually([&] { return view_->PrimarySnapshot() != nullptr; }));
  const std::vector<std::string> ids = Ids("main");
  // Row 1 joins as secondary and becomes the only selected card once row 0 is deselected. It is
  // not the newest, so the two reloads below would lead to different selections.
  ClickCard(1);
  ClickCard(0);
  ASSERT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[1]);

  // The second reload supersedes the first (which would have selected the newest), also when
  // the first one's read has finished by then.
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  view_->ReloadAll(true);
  view_->ReloadSnapshots(false);
  ASSERT_TRUE(test::WaitForNext(loaded));
  // The superseded read may still be at work. Waiting for the pool and then processing events
  // gives its result every chance to arrive, and only after that does a count of 1 show that it
  // was discarded.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(loaded.count(), 1);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[1]);
  EXPECT_EQ(view_->SecondarySnapshot(), nullptr);

  // The deleted snapshot is the selected one. A refresh that keeps the selection finds nothing to
  // keep, and it must not fall back on the newest card.
  ws_.Run({"delete", ids[1], "--space", "main"});
  MenuItem({"File", "Refresh"})->trigger();
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(Model().rowCount(), 2);
  EXPECT_TRUE(List().selectionModel()->selectedIndexes().isEmpty());
  EXPECT_EQ(view_->PrimarySnapshot(), nullptr);
  EXPECT_EQ(Text("OvSnapshotId"), "");
}

TEST_F(MainViewWorkspaceTest, AWorkspaceWithoutSnapshotsListsNothingAndSelectsNothing) {
  Show();
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  // Nothing has been saved in this workspace, so even the first load, which otherwise selects the
  // newest, has nothing to select.
  state_->SetWorkspacePath(Folder());
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(view_->PrimarySnapshot(), nullptr);
}

// A damaged manifest.db must not pass for a workspace without snapshots: the list area says the
// repository could not be read; a workspace with no snapshot saved yet says nothing of the kind.
TEST_F(MainViewWorkspaceTest, ADamagedManifestSaysTheRepositoryCouldNotBeReadInsteadOfListingNothing) {
  Show();
  const QLabel& problem = Find<QLabel>("SnapshotListProblem");
  QSignalSpy loaded(view_, &gui::MainView::SnapshotsLoaded);
  state_->SetWorkspacePath(Folder());
  ASSERT_TRUE(test::WaitForNext(loaded));
  // isHidden asks about the label itself, so the answer does not depend on whether its parents are
  // on screen.
  EXPECT_TRUE(problem.isHidden());

  KovraWorkspace damaged;
  damaged.Write("a.txt", "one");
  damaged.Run({"save", "-m", "first"});
  const std::string manifest = damaged.Str() + "/.kovra/store/manifests/manifest.db";
  {
    // Opened with "r+b", the file keeps its place and is overwritten from the start. The 16 KiB of
    // junk cover the SQLite header, so the file exists but can no longer be read as a database.
    std::FILE* file = std::fopen(manifest.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    const std::string junk(16 * 1024, '\x5a');
    ASSERT_EQ(std::fwrite(junk.data(), 1, junk.size(), file), junk.size());
    std::fclose(file);
  }
  state_->SetWorkspacePath(QString::fromStdString(damaged.Str()));
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_FALSE(problem.isHidden());
  EXPECT_TRUE(problem.text().startsWith("The repository could not be read: ")) << problem.text().toStdString();
  EXPECT_TRUE(problem.text().endsWith(". Run Verify for details.")) << problem.text().toStdString();
  // An error text that already ends in a full stop must not get a second one from the sentence
  // around it, as in "malformed.. Run Verify".
  EXPECT_FALSE(problem.text().contains(".. ")) << problem.text().toStdString();

  // Going back to the readable workspace has to clear the message, even though its list is just as
  // empty as the damaged one's.
  state_->SetWorkspacePath(Folder());
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_TRUE(problem.isHidden());
}

TEST_F(MainViewWorkspaceTest, TheNotesTabShowsTheNoteOfTheLatestPrimaryOnly) {
  MakeHistory();
  Show();
  Open(Folder(), 3);
  ASSERT_TRUE(Eventually([&] { return view_->PrimarySnapshot() != nullptr; }));
  QSignalSpy noted(view_, &gui::MainView::NoteShown);
  Find<QTabWidget>("DetailTabs").setCurrentWidget(&Find<QWidget>("NotesTab"));
  ASSERT_TRUE(test::WaitForNext(noted));
  QPlainTextEdit& editor = Find<QPlainTextEdit>("NotesText");

  // The note shown on opening the tab is dropped from the spy, so that the count below covers just
  // the two jumps.
  noted.clear();
  // The second jump comes before events are processed again, so the note of row 1 is out of date
  // before it can be shown. Only the note of row 2, "first", may appear.
  view_->JumpToSnapshotIndex(1);
  view_->JumpToSnapshotIndex(2);
  ASSERT_TRUE(test::WaitForNext(noted));
  // Any read for row 1 is finished and delivered before counting, as a late note would otherwise
  // go unnoticed.
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(noted.count(), 1);
  EXPECT_EQ(editor.toPlainText().trimmed(), "first");

  // Nothing selected: an empty editor at once.
  ClickCard(2);
  EXPECT_EQ(editor.toPlainText(), "");
  // With an undo step left, the user could bring the previous snapshot's note back into an editor
  // that belongs to no snapshot.
  EXPECT_FALSE(editor.document()->isUndoAvailable());
}

TEST_F(MainViewWorkspaceTest, DoubleClickingTheNotesHelpOpensThePrimarySnapshotsNote) {
  MakeHistory();
  FakeOpener opener;
  Show();
  Open(Folder(), 3);
  // The first click deselects the newest card, so the second makes row 1 the only one and the
  // primary. The path opened must then follow the selection, not the top of the list.
  ClickCard(0);
  ClickCard(1);  // now the primary
  DoubleClick(&Find<QLabel>("NotesHelp"));
  // The comparison covers everything the opener recorded, closing line break included, so a second
  // opening would fail it too.
  EXPECT_EQ(opener.Opened(), ws_.Str() + "/.kovra/snapshots/main/" + Ids("main").at(1) + "/note.md\n");
}

TEST_F(MainViewWorkspaceTest, AutosaveAddsItsSnapshotToTheListAndKeepsTheSelection) {
  MakeHistory();
  FakeKovra kovra;
  kovra.PassThrough();
  DialogDriver driver;
  Show();
  Open(Folder(), 3);
  const std::vector<std::string> ids = Ids("main");
  // Row 0 stays primary and row 2 becomes secondary, so both roles have to survive the insertion
  // of a card above them.
  ClickCard(2);
  gui::AutosaveStrip& strip = view_->Autosave();
  // A "minute" of 300 milliseconds lets the timer tick several times within the test.
  strip.SetMinuteLength(std::chrono::milliseconds(300));
  strip.Toggle()->click();
  ASSERT_TRUE(strip.IsTimerRunning());
  const auto shows = [](QLabel* label, const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern)).match(label->text()).hasMatch() &&
           label->isVisible();
  };
  // The first tick has nothing to save. Waiting for its status before editing a file proves that
  // an unchanged workspace adds no card.
  ASSERT_TRUE(test::Eventually([&] { return shows(strip.SaveStatusText(), "^No changes \\d\\d:\\d\\d$"); }))
      << strip.SaveStatusText()->text().toStdString();
  EXPECT_EQ(Model().rowCount(), 3);

  // The statuses of the run that saved, as they stood when it created its snapshot (later ticks
  // find nothing new and say so).
  bool saved = false;
  bool noted = false;
  QObject::connect(&strip, &gui::AutosaveStrip::SnapshotCreated, view_, [&] {
    saved = shows(strip.SaveStatusText(), "^Saved \\d\\d:\\d\\d$");
    noted = shows(strip.NoteStatusText(), "^Noted \\d\\d:\\d\\d$");
  });
  // The file is changed only after the slot is connected, so the signal for this snapshot cannot
  // be missed.
  ws_.Write("e.txt", "edited");
  ASSERT_TRUE(Eventually([&] { return (Model().rowCount()) == (4); }));
  EXPECT_TRUE(saved);
  EXPECT_TRUE(noted);
  EXPECT_EQ(Model().ItemAt(0)->SnapshotId(), Ids("main").at(0));
  ASSERT_NE(view_->PrimarySnapshot(), nullptr);
  EXPECT_EQ(view_->PrimarySnapshot()->SnapshotId(), ids[0]);
  ASSERT_NE(view_->SecondarySnapshot(), nullptr);
  EXPECT_EQ(view_->SecondarySnapshot()->SnapshotId(), ids[2]);
  strip.Toggle()->click();
  EXPECT_FALSE(strip.IsTimerRunning());
}

TEST_F(MainViewWorkspaceTest, AnAutosavesCardShowsWholeAtTheTopAndOlderCardsInViewStayPut) {
  MakeHistory();
  // Nine more saves bring the list to 12 cards, so that it can be scrolled as far as the cases
  // below need.
  for (int i = 0; i < 9; ++i) {
    ws_.Write("n.txt", std::to_string(i));
    ws_.Run({"save"});
  }
  FakeKovra kovra;
  kovra.PassThrough();
  DialogDriver driver;
  Show();
  Open(Folder(), 12);
  gui::AutosaveStrip& strip = view_->Autosave();
  strip.SetMinuteLength(std::chrono::milliseconds(300));
  QScrollBar& scroll = *List().verticalScrollBar();
  // Gives the y position of a card in the viewport, negative when its upper part is scrolled out.
  // It looks the card up by id because an autosave shifts the row numbers.
  const auto top = [this](const std::string& id) {
    return List().visualRect(Model().index(Model().IndexOfId(id))).top();
  };
  struct Case {
    const char* name;
    int row;     // the card at the top of the list before the autosave...
    int offset;  // ...scrolled this far past
  };
  // In the first case the top card stands at -20, and afterwards the list is at 0 with the new
  // card whole. In the second, row 5 stands at -10 and must still do so as row 6, which means the
  // scroll value has to grow by the height of the card added above.
  for (const Case c : {Case{"a little past the newest", 0, 20}, Case{"among older cards", 5, 10}}) {
    SCOPED_TRACE(c.name);
    List().scrollTo(Model().index(c.row), QAbstractItemView::PositionAtTop);
    scroll.setValue(scroll.value() + c.offset);
    ASSERT_EQ(List().indexAt(QPoint(1, 1)).row(), c.row);
    const std::string atTop = Model().ItemAt(c.row)->SnapshotId();
    ASSERT_EQ(top(atTop), -c.offset);
    const int rows = Model().rowCount();
    strip.Toggle()->click();
    // The text written is the case's name, so it differs from case to case and each autosave finds
    // a change to save.
    ws_.Write("e.txt", c.name);
    ASSERT_TRUE(Eventually([&] { return Model().rowCount() == rows + 1; }));
    // The timer is stopped before anything is measured, and pending events are processed so that
    // the list has settled.
    strip.Toggle()->click();
    QCoreApplication::processEvents();
    if (c.row == 0) {
      // The new card, the newest, shows whole at the top.
      EXPECT_EQ(scroll.value(), 0);
      EXPECT_EQ(top(Model().ItemAt(0)->SnapshotId()), 0);
    } else {
      EXPECT_EQ(top(atTop), -c.offset);
    }
  }
}

// An autosave is unattended: while one that finds nothing to save runs, keys typed one at a time
// into "Search files" all arrive there, wherever the application sends the user's keys.
TEST_F(MainViewWorkspaceTest, KeysTypedWhileAnAutosaveRunsAllReachTheSearchBox) {
  MakeHistory();
  FakeKovra kovra;
  // The run is held until the keys are typed; then the real kovra does the autosave.
  kovra.Hold();
  kovra.SetHook(std::string(FakeKovra::kWaitWhileHeld) +
                "xargs -0 \"$KOVRA_REAL\" < \"$KOVRA_FAKE_DIR/run$1/argv\"\n");
  DialogDriver driver;
  Show();
  Open(Folder(), 3);
  Find<QTabWidget>("DetailTabs").setCurrentWidget(&Find<QWidget>("FilesTab"));
  auto& search = Find<QLineEdit>("FilesSearchBox");
  EXPECT_EQ(search.placeholderText(), "Search files");
  // Keyboard focus needs an active window, so the test waits for activation before it gives the
  // search box the focus.
  window_->activateWindow();
  ASSERT_TRUE(Eventually([&] { return QApplication::activeWindow() == window_.get(); }));
  search.setFocus(Qt::OtherFocusReason);
  gui::AutosaveStrip& strip = view_->Autosave();
  strip.SetMinuteLength(std::chrono::milliseconds(50));
  strip.Toggle()->click();
  // Typing starts only when the run has begun and the driver has seen its progress display, the
  // moment at which focus could be taken from the search box.
  ASSERT_TRUE(test::Eventually([&] { return kovra.Runs() == 1 && !driver.Progress.empty(); }));
  ASSERT_TRUE(view_->IsCommandRunning());

  const QString typed = QStringLiteral("report");
  for (const QChar key : typed) {
    // A user's key goes to the window that has the focus now.
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyClick(QGuiApplication::focusWindow(), key.toLatin1());
  }
  EXPECT_EQ(search.text(), typed);
  EXPECT_EQ(QApplication::focusWidget(), &search);

  kovra.Release();
  // The status proves that the held run went through to its end, so the focus check below really
  // comes after it.
  ASSERT_TRUE(test::Eventually([&] { return strip.SaveStatusText()->text().startsWith("No changes"); }))
      << strip.SaveStatusText()->text().toStdString();
  strip.Toggle()->click();
  // After the run the keys still go where the user put them.
  EXPECT_EQ(QApplication::focusWidget(), &search);
  QTest::keyClick(QGuiApplication::focusWindow(), 's');
  EXPECT_EQ(search.text(), typed + "s");
  EXPECT_EQ(Model().rowCount(), 3);
}

TEST_F(MainViewWorkspaceTest, ADamagedRowCostsOnlyItself) {
  MakeHistory();
  const std::vector<std::string> ids = Ids("main");
  // A creation time past the year 9999 cannot be shown.
  const ProcessResult result =
      RunProcess({"/usr/bin/sqlite3", ws_.Str() + "/.kovra/store/manifests/manifest.db",
                  "update snapshots set created_utc_ticks = 9223372036854775807 where snapshot_id = '" +
                      ids[1] + "'"});
  // Had the update failed, no row would be damaged and the test would be checking nothing.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  Show();
  Open(Folder(), 2);
  EXPECT_EQ(Model().ItemAt(0)->SnapshotId(), ids[0]);
  EXPECT_EQ(Model().ItemAt(1)->SnapshotId(), ids[2]);
}

TEST_F(MainViewWorkspaceTest, AFolderWithoutRepositoryShowsNotInitializedAndAnEmptyList) {
  TempDir plain;
  Show();
  state_->SetWorkspacePath(QString::fromStdString(plain.Str()));
  // The state text is right as soon as the path is set, whereas the chooser is emptied later and
  // needs the wait below.
  EXPECT_EQ(Text("WorkingFolderStateText"), "(not initialized)");
  EXPECT_EQ(Text("WorkingFolderPathText").toStdString(), plain.Str());
  ASSERT_TRUE(Eventually([&] { return (Find<QComboBox>("SpaceCombo").count()) == (0); }));
  EXPECT_EQ(Model().rowCount(), 0);
  EXPECT_EQ(Text("OvSnapshotId"), "");
}

}  // namespace
}  // namespace kovra::test
