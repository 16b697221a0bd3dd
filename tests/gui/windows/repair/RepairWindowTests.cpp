// The repair window over repair data made by the real kovra: what it lists, sums up and shows,
// which operations it allows, the command line of each of its seven operations (run by the
// scripted stand-in), and how it closes when the last repair data went (run by the real kovra).
#include "gui/windows/repair/RepairWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

#include "core/common/KovraErrors.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/windows/repair/RepairSetListItem.h"
#include "gui/read/repository/SqliteGuiRepairStore.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "support/ChildProcess.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;
// The window shows an em dash where it has no value: the tests expect it for the overhead and
// selected id of an empty space, for a missing or blank time, and for a ratio over zero.
const QString kDash = QStringLiteral("\u2014");

// Two snapshots of "main" and one of "dev", each with complete repair data.
class RepairWindowTest : public ::testing::Test {
 protected:
  RepairWindowTest() {
    workspace_.Write("a.txt", std::string(5000, 'a'));
    workspace_.Run({"save", "-m", "one"});
    workspace_.Write("b.txt", std::string(7000, 'b'));
    workspace_.Run({"save", "-m", "two"});
    workspace_.Run({"space", "create", "dev"});
    workspace_.Run({"save", "--space", "dev"});
    workspace_.Run({"repair", "prepare", "--space", "main", "@0"});
    workspace_.Run({"repair", "prepare", "--space", "main", "@1"});
    workspace_.Run({"repair", "prepare", "--space", "dev", "@0"});
    owner_.show();
  }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  std::string RepairDb() const { return paths_.GetRepairDbPath(workspace_.Str()); }
  // Reads repair.db directly, past the window and its store, so that expected values don't come
  // from the code under test. A row comes back as one string with its columns joined by '|', which
  // the tests split again.
  std::vector<std::string> Query(const std::string& sql) const { return workspace_.Query(RepairDb(), sql); }

  // The window gets its context before it is shown. It has owner_ as its parent but belongs to the
  // caller, whose local pointer deletes it before the fixture's members go; a deleted child leaves
  // its parent's list, so owner_ doesn't delete it a second time.
  std::unique_ptr<RepairWindow> Open(const QString& workspace, const QString& space) {
    auto window = std::make_unique<RepairWindow>(&owner_);
    window->SetContext(&store_, &action_, workspace, space);
    window->show();
    return window;
  }
  // Looks up a descendant by object name and type. The reference is good only while the window
  // lives, so it must not be kept across a step that destroys the window.
  template <typename T>
  static T& Find(const RepairWindow& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  static QString Text(const RepairWindow& window, const char* name) { return Find<QLabel>(window, name).text(); }
  // Keeps the order of the combo box, because the tests check it: a space without repair data is
  // expected ahead of those that have some.
  static QStringList Spaces(const RepairWindow& window) {
    QStringList items;
    const auto& combo = Find<QComboBox>(window, "SpaceCombo");
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    return items;
  }
  // The order of the result is fixed: verify, repair, prune, clear. So {false, false, true, true}
  // means that the selected set can't be used but the space can still be pruned and cleared.
  static std::vector<bool> Enabled(const RepairWindow& window) {
    std::vector<bool> enabled;
    for (const char* name : {"VerifyRepairButton", "RepairMissingChunksButton", "PruneButton", "ClearButton"}) {
      enabled.push_back(Find<QPushButton>(window, name).isEnabled());
    }
    return enabled;
  }
  // Waits until the window's operation has ended.
  static void AwaitIdle(const RepairWindow& window) {
    // This returns at once if the window isn't busy, so it relies on a click making it busy before
    // the click returns. For a repair, which is a dry run followed by a second run, one wait
    // covers both, so the window has to stay busy in between.
    EXPECT_TRUE(test::Eventually([&] { return !window.IsBusy(); })) << "the operation never ended";
  }
  // Opens a flyout by its button and clicks one of its entries. The entry must be visible once the
  // flyout is open and hidden again after the choice. A failed ASSERT leaves this helper but not
  // the test that called it.
  static void Choose(const RepairWindow& window, const char* flyout, const char* entry) {
    Find<QPushButton>(window, flyout).click();
    QPushButton& choice = Find<QPushButton>(window, entry);
    ASSERT_TRUE(choice.isVisible());
    choice.click();
    EXPECT_FALSE(choice.isVisible());
  }

  // The order of these members matters: store_ is built from paths_ and action_ from commands_.
  // Destruction runs in reverse, so each goes before what it was built from, and the workspace
  // goes last.
  test::KovraWorkspace workspace_;
  KovraGuiPathService paths_;
  SqliteGuiRepairStore store_{paths_};
  QWidget owner_;
  test::DialogDriver driver_;
  CommandService commands_{2000};
  WorkspaceRepairAction action_{commands_};
};

// The folder is passed with blanks around it and the space as a blank. The header must show the
// trimmed path, and the window must settle on "main" although "dev" comes first in the combo box.
TEST_F(RepairWindowTest, ShowsTheSpacesSummaryAndSelectedSetOfTheRepairData) {
  const auto window = Open(" " + Workspace() + " ", " ");
  EXPECT_EQ(window->CurrentSpace(), "main");
  EXPECT_EQ(Text(*window, "WorkspacePathText"), Workspace());
  EXPECT_EQ(Spaces(*window), (QStringList{"dev", "main"}));
  EXPECT_EQ(Find<QComboBox>(*window, "SpaceCombo").currentText(), "main");
  auto& list = Find<QListView>(*window, "RepairSetList");
  // Stays attached for the rest of the test, so it also checks the model's signals and indexes
  // during the refresh and the change of space below. In this mode it logs what it finds as
  // warnings.
  QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(list.model()->rowCount(), 2);
  EXPECT_EQ(list.currentIndex().row(), 0);

  // Newest source snapshot first; the sums are those of repair.db.
  const std::vector<std::string> rows = Query(
      "SELECT id, source_snapshot_id, source_chunk_count, repair_shard_bytes FROM RepairSet "
      "WHERE space = 'main' ORDER BY source_snapshot_id DESC");
  // Stops the test here if a row is missing, since rows[0] and rows[1] are both read below.
  ASSERT_EQ(rows.size(), 2u);
  // The fields follow the SELECT: 0 is the set's id, 1 the snapshot id, 2 the chunk count and 3
  // the shard bytes.
  const QStringList newest = QString::fromStdString(rows[0]).split('|');
  const std::vector<std::string> sums = Query(
      "SELECT SUM(repair_shard_bytes), SUM(source_cas_physical_bytes) FROM RepairSet WHERE space = 'main'");
  // sum[0] holds the repair shard bytes and sum[1] the physical source bytes. The overhead is the
  // first as a percentage of the second, so 512 over 4096 would read 12.50%.
  const QStringList sum = QString::fromStdString(sums[0]).split('|');
  EXPECT_EQ(Text(*window, "SummaryRepairSetsText"), "2");
  EXPECT_EQ(Text(*window, "SummaryCompleteText"), "2");
  EXPECT_EQ(Text(*window, "SummaryRepairShardBytesText"), OverviewFigures::FormatBytes(sum[0].toLongLong()));
  EXPECT_EQ(Text(*window, "SummarySourceCasPhysicalText"), OverviewFigures::FormatBytes(sum[1].toLongLong()));
  EXPECT_EQ(Text(*window, "SummaryOverheadText"),
            RepairSetListItem::FormatRatio(sum[0].toLongLong(), sum[1].toLongLong()));
  EXPECT_EQ(Text(*window, "SelectedIdText"), newest[0]);
  EXPECT_EQ(Text(*window, "SelectedSnapshotText"), newest[1]);
  EXPECT_EQ(Text(*window, "SelectedSpaceText"), "main");
  EXPECT_EQ(Text(*window, "SelectedStatusText"), "complete");
  EXPECT_NE(Text(*window, "SelectedCreatedText"), kDash);
  EXPECT_EQ(Text(*window, "SelectedSourceChunksText"), newest[2]);
  EXPECT_EQ(Text(*window, "SelectedRepairShardBytesText"), OverviewFigures::FormatBytes(newest[3].toLongLong()));
  EXPECT_EQ(Enabled(*window), (std::vector<bool>{true, true, true, true}));
  // With the inspector at its narrowest the values are cut with an ellipsis, never at the edge.
  window->resize(window->minimumSize());
  // QSplitter scales these sizes to the room it has and holds a pane to its minimum width, so the
  // second pane ends up at its narrowest. The 1 matters, because a size of 0 would hide the pane.
  Find<QSplitter>(*window, "RepairContentSplitter").setSizes({100000, 1});
  // Lets the pending resize and layout events run, so that the widths read below are the new ones.
  QCoreApplication::processEvents();
  int cut = 0;
  for (const char* name : {"SelectedIdText", "SelectedSnapshotText", "SelectedCreatedText", "SelectedCompletedText"}) {
    const auto* value = window->findChild<ElidedLabel*>(name);
    ASSERT_NE(value, nullptr) << name;
    // text() is the full value and ShownText() what is drawn. The two must be equal exactly when
    // the full text, measured in the label's own font, is no wider than the label's contents, so
    // both an unneeded and a missing cut fail.
    const bool fits = value->fontMetrics().horizontalAdvance(value->text()) <= value->contentsRect().width();
    EXPECT_EQ(value->ShownText() == value->text(), fits) << name;
    if (!fits) {
      EXPECT_TRUE(value->ShownText().endsWith(QChar(0x2026))) << name;
      ++cut;
    }
  }
  // Without at least one cut value the loop would have checked only texts that fit, and the
  // ellipsis would have gone untested.
  EXPECT_GT(cut, 0) << "the snapshot id is wider than the smallest inspector";

  // Choosing the other row shows it; an incomplete set shows its details but allows only the
  // space operations; a reload selects the first row again.
  list.setCurrentIndex(list.model()->index(1, 0));
  EXPECT_EQ(Text(*window, "SelectedSnapshotText").toStdString(), QString::fromStdString(rows[1]).split('|')[1].toStdString());
  // Changes the status behind the window's back, so it is the refresh that has to bring it in. The
  // changed set is the newest, while the older one is selected at this moment, so the checks after
  // the refresh also show that the selection moved back to row 0.
  ASSERT_EQ(test::RunProcess({"/usr/bin/sqlite3", RepairDb(),
                              "UPDATE RepairSet SET status = 'building' WHERE id = " + newest[0].toStdString()})
                .exitCode,
            0);
  Find<QPushButton>(*window, "RefreshButton").click();
  EXPECT_EQ(list.currentIndex().row(), 0);
  EXPECT_EQ(Text(*window, "SelectedStatusText"), "building");
  EXPECT_EQ(Text(*window, "SummaryCompleteText"), "1");
  // Verify and repair work on the selected set and need it complete. Prune and clear work on the
  // space and need only that it has sets.
  EXPECT_EQ(Enabled(*window), (std::vector<bool>{false, false, true, true}));

  // Another space is read when it is chosen.
  Find<QComboBox>(*window, "SpaceCombo").setCurrentText("dev");
  // The checks follow without a wait, because the new space has been read by the time
  // setCurrentText returns.
  EXPECT_EQ(window->CurrentSpace(), "dev");
  EXPECT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(Text(*window, "SelectedSpaceText"), "dev");
}

// An unknown space is listed first and selected, ahead of the spaces that have data. With neither
// a folder nor a space the window falls back to "main" alone. In both cases no operation is
// allowed.
TEST_F(RepairWindowTest, ASpaceOrFolderWithoutRepairDataShowsAnEmptySpace) {
  struct Case {
    QString workspace;
    QString space;
    QString header;
    QStringList spaces;
  };
  const Case cases[] = {
      // Compared exactly: "Main" is not "main".
      {Workspace(), "Main", Workspace(), {"Main", "dev", "main"}},
      {"  ", "", "(no working folder)", {"main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space.toStdString());
    const auto window = Open(c.workspace, c.space);
    EXPECT_EQ(Text(*window, "WorkspacePathText"), c.header);
    EXPECT_EQ(Spaces(*window), c.spaces);
    EXPECT_EQ(Find<QComboBox>(*window, "SpaceCombo").currentIndex(), 0);
    EXPECT_EQ(Find<QListView>(*window, "RepairSetList").model()->rowCount(), 0);
    EXPECT_EQ(Text(*window, "SummaryRepairSetsText"), "0");
    EXPECT_EQ(Text(*window, "SummaryCompleteText"), "0");
    EXPECT_EQ(Text(*window, "SummaryRepairShardBytesText"), OverviewFigures::FormatBytes(0));
    EXPECT_EQ(Text(*window, "SummarySourceCasPhysicalText"), OverviewFigures::FormatBytes(0));
    // Both sums are 0 here, and a ratio over 0 is shown as a dash, not as 0%.
    EXPECT_EQ(Text(*window, "SummaryOverheadText"), kDash);
    EXPECT_EQ(Text(*window, "SelectedIdText"), kDash);
    EXPECT_EQ(Enabled(*window), (std::vector<bool>{false, false, false, false}));
  }
  // A window without a store or an action can't work, so SetContext must refuse either null with
  // an exception.
  RepairWindow bare;
  EXPECT_THROW(bare.SetContext(nullptr, &action_, Workspace(), ""), ArgumentError);
  EXPECT_THROW(bare.SetContext(&store_, nullptr, Workspace(), ""), ArgumentError);
}

TEST_F(RepairWindowTest, EachOperationRunsItsCommandLineAndKeepsTheWindowOpen) {
  test::FakeKovra kovra;
  const auto window = Open(Workspace(), "main");
  const QString id = Text(*window, "SelectedSnapshotText");
  // The first three counts, 2, 2 and 0, come back in the dry run's message at the end of this
  // test. "Repaired: 2" isn't part of that message.
  const std::string report =
      "Repair run\n\nRepairSet: 1\nSnapshot: S\nSpace: main\n\nMissing/corrupted normal chunks: 2\n"
      "Recoverable from repair data: 2\nUnrecoverable: 0\nRepaired: 2\n";
  kovra.SetStdout(report);
  struct Case {
    const char* name;
    std::function<void()> trigger;
    std::vector<QStringList> argv;
    QString lastTitle;
  };
  // Used by two cases, because a real repair begins with the very same dry run.
  const QStringList dryRun{"repair", "run", "--space", "main", "--dry-run", id};
  // Each case lists its expected runs in order. Verify and repair name the selected snapshot,
  // while prune and clear name just the space. Repair is the one case with two runs, and a clear
  // that isn't a dry run passes --force.
  const std::vector<Case> cases = {
      {"verify", [&] { Find<QPushButton>(*window, "VerifyRepairButton").click(); },
       {{"repair", "verify", "--space", "main", id}}, "Repair verify completed"},
      {"dry run", [&] { Choose(*window, "RepairMissingChunksButton", "RepairDryRunEntry"); },
       {dryRun}, "Repair dry run completed"},
      {"repair", [&] { Choose(*window, "RepairMissingChunksButton", "RepairRunEntry"); },
       {dryRun, {"repair", "run", "--space", "main", id}}, "Repair completed"},
      {"prune dry run", [&] { Choose(*window, "PruneButton", "PruneDryRunEntry"); },
       {{"repair", "prune", "--space", "main", "--dry-run"}}, "Repair prune dry run completed"},
      {"prune", [&] { Choose(*window, "PruneButton", "PruneRunEntry"); },
       {{"repair", "prune", "--space", "main"}}, "Repair prune completed"},
      {"clear dry run", [&] { Choose(*window, "ClearButton", "ClearDryRunEntry"); },
       {{"repair", "clear", "--space", "main", "--dry-run"}}, "Repair clear dry run completed"},
      {"clear", [&] { Choose(*window, "ClearButton", "ClearRunEntry"); },
       {{"repair", "clear", "--space", "main", "--force"}}, "Repair clear completed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.Messages.clear();
    // Given before the trigger, so that the answer is ready when an operation asks for
    // confirmation.
    driver_.Answer(R::Ok);
    const int before = kovra.Runs();
    c.trigger();
    AwaitIdle(*window);
    ASSERT_EQ(kovra.Runs(), before + static_cast<int>(c.argv.size()));
    for (std::size_t i = 0; i < c.argv.size(); ++i) {
      EXPECT_EQ(kovra.Argv(before + 1 + static_cast<int>(i)), c.argv[i]);
      EXPECT_EQ(kovra.Cwd(before + 1 + static_cast<int>(i)), Workspace());
    }
    ASSERT_FALSE(driver_.Messages.empty());
    // Some operations ask for confirmation first, so the result is the last message and not always
    // the first.
    EXPECT_EQ(driver_.Messages.back().Title, c.lastTitle);
    // The stand-in removed nothing: the window stays, idle again.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->IsBusy());
    EXPECT_EQ(Enabled(*window), (std::vector<bool>{true, true, true, true}));
  }
  // The dry run's result is shown, not dropped.
  driver_.Messages.clear();
  Choose(*window, "RepairMissingChunksButton", "RepairDryRunEntry");
  AwaitIdle(*window);
  // One message means that the dry run asked nothing before it ran and showed its result once.
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Message,
            "Missing or corrupted chunks: 2\nRecoverable chunks: 2\nUnrecoverable chunks: 0");
  EXPECT_TRUE(driver_.Messages[0].Details.contains("Recoverable from repair data: 2"));
}

TEST_F(RepairWindowTest, WhileAnOperationRunsTheWindowTakesNoOtherOperation) {
  test::FakeKovra kovra;
  kovra.WaitForStdin();
  // A canceled run that ends with this code must be reported as canceled, not as failed.
  kovra.SetExit(130);
  const auto window = Open(Workspace(), "main");
  // Proves that the handler below ran; if no progress window came up, its expectations would be
  // skipped without a word.
  bool checked = false;
  driver_.OnProgress = [&](ProgressWindow& progress) {
    EXPECT_TRUE(window->IsBusy());
    EXPECT_EQ(Enabled(*window), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(Find<QPushButton>(*window, "RefreshButton").isEnabled());
    EXPECT_FALSE(Find<QComboBox>(*window, "SpaceCombo").isEnabled());
    EXPECT_FALSE(Find<QListView>(*window, "RepairSetList").isEnabled());
    checked = true;
    // Comes last in the handler, because it ends the run and with it the busy state checked above.
    progress.CancelButton()->click();
  };
  Find<QPushButton>(*window, "VerifyRepairButton").click();
  // Clicks on the disabled controls while the run lives start nothing.
  for (const char* name : {"VerifyRepairButton", "PruneButton", "RefreshButton"}) {
    Find<QPushButton>(*window, name).click();
  }
  EXPECT_FALSE(Find<QPushButton>(*window, "PruneDryRunEntry").isVisible());
  AwaitIdle(*window);
  EXPECT_TRUE(checked);
  EXPECT_EQ(kovra.Runs(), 1);
  EXPECT_EQ(driver_.Titles(), QStringList{"Repair verify canceled"});
  EXPECT_FALSE(window->IsBusy());
  EXPECT_EQ(Enabled(*window), (std::vector<bool>{true, true, true, true}));
}

// A window closed or destroyed while its operation runs cancels the run; the operation then shows
// nothing and calls nothing of the window (a destroyed one would be a use after free).
TEST_F(RepairWindowTest, ClosingTheWindowMidRunCancelsTheRunAndLeavesTheWindowAlone) {
  test::FakeKovra kovra;
  kovra.WaitForStdin();
  kovra.SetExit(130);
  struct Case {
    const char* name;
    // Takes the test's own pointer by reference, so that the "destroyed" case can reset it and the
    // code after the loop's wait can see that the window is gone.
    std::function<void(std::unique_ptr<RepairWindow>&)> leave;
  };
  const Case cases[] = {
      {"closed", [](std::unique_ptr<RepairWindow>& window) { window->close(); }},
      {"escaped",
       [](std::unique_ptr<RepairWindow>& window) { QTest::keyClick(window.get(), Qt::Key_Escape); }},
      {"destroyed", [](std::unique_ptr<RepairWindow>& window) { window.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    driver_.Messages.clear();
    auto window = Open(Workspace(), "main");
    const int before = kovra.Runs();
    Find<QPushButton>(*window, "VerifyRepairButton").click();
    // If no run were going on, leaving the window would have nothing to cancel and the checks
    // below would prove nothing.
    ASSERT_TRUE(window->IsBusy());
    c.leave(window);
    // Asks the command service and not the window, which may be destroyed by now and, if only
    // closed, stays busy for good.
    ASSERT_TRUE(test::Eventually([&] { return kovra.Runs() == before + 1 && !commands_.IsRunning(); }));
    // The run is stopped by a line on its standard input, which lets kovra end by itself.
    EXPECT_EQ(kovra.Stdin(before + 1), "cancel\n");
    EXPECT_TRUE(driver_.Messages.empty()) << driver_.Titles().join(", ").toStdString();
    // Carries out pending deleteLater calls now, so that a progress dialog released that way is
    // gone before the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(driver_.Progress.empty());
    EXPECT_FALSE(driver_.Progress.back()) << "the run's progress dialog went with its window";
    if (window) {
      EXPECT_FALSE(window->isVisible());
      EXPECT_TRUE(window->IsBusy()) << "the window heard nothing of the run's end";
    }
  }
}

// Clears one space after the other with the real kovra. The first clear must leave the window
// open, because "dev" still has repair data; the second removes the last of it and must close the
// window after a notice.
TEST_F(RepairWindowTest, ClearingTheLastRepairDataClosesTheWindow) {
  test::FakeKovra kovra;
  kovra.PassThrough();
  const auto window = Open(Workspace(), "main");
  // The real kovra clears "main"; "dev" keeps its data, so the window stays with "main" listed
  // first and empty.
  driver_.Answer(R::Ok);
  Choose(*window, "ClearButton", "ClearRunEntry");
  AwaitIdle(*window);
  EXPECT_EQ(driver_.Titles(), (QStringList{"Clear Repair Data", "Repair clear completed"}));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(Spaces(*window), (QStringList{"main", "dev"}));
  EXPECT_EQ(Find<QListView>(*window, "RepairSetList").model()->rowCount(), 0);
  EXPECT_EQ(Enabled(*window), (std::vector<bool>{false, false, false, false}));

  // Makes the indexes below count from the second clear: 0 is the confirmation, 1 the result and 2
  // the notice that nothing remains.
  driver_.Messages.clear();
  Find<QComboBox>(*window, "SpaceCombo").setCurrentText("dev");
  driver_.Answer(R::Ok);
  Choose(*window, "ClearButton", "ClearRunEntry");
  AwaitIdle(*window);
  ASSERT_EQ(driver_.Messages.size(), 3u);
  EXPECT_EQ(driver_.Messages[2].Title, "No repair data");
  EXPECT_EQ(driver_.Messages[2].Message, "No repair data remains.");
  EXPECT_EQ(driver_.Messages[2].Details,
            "All repair data has been removed.\n\nCreate repair data from a snapshot again when needed.");
  EXPECT_FALSE(window->isVisible());
  // The table is still there but empty: clearing removes the rows, not the database.
  EXPECT_EQ(Query("SELECT COUNT(*) FROM RepairSet"), std::vector<std::string>{"0"});
}

TEST_F(RepairWindowTest, ThePaneToggleShowsAndHidesTheLabelsAndChevrons) {
  const auto window = Open(Workspace(), "main");
  // Returns seven strings: the four button texts, then one per chevron, empty when it is hidden.
  // Verify has no chevron because it runs directly and opens no flyout. isVisible() also needs the
  // window itself to be shown, which Open has done.
  const auto state = [&] {
    QStringList texts;
    for (const char* name : {"VerifyRepairButton", "RepairMissingChunksButton", "PruneButton", "ClearButton"}) {
      texts << Find<QPushButton>(*window, name).text();
    }
    for (const char* name : {"RepairMissingChunksChevron", "PruneChevron", "ClearChevron"}) {
      texts << (Find<QLabel>(*window, name).isVisible() ? "›" : "");
    }
    return texts;
  };
  EXPECT_FALSE(window->IsPaneOpen());
  EXPECT_EQ(state(), (QStringList{"", "", "", "", "", "", ""}));
  Find<QPushButton>(*window, "PaneToggleButton").click();
  EXPECT_EQ(state(), (QStringList{"Verify", "Repair", "Prune", "Clear", "›", "›", "›"}));
  Find<QPushButton>(*window, "PaneToggleButton").click();
  EXPECT_EQ(state(), (QStringList{"", "", "", "", "", "", ""}));
}

// The date is taken from the first source that gives one: the time in the snapshot id, then the
// creation time, then the id itself as text, and "(unknown)" if that is blank too. Milliseconds
// are shown only for a time from the id.
TEST(RepairSetListItemTest, DatesMillisecondsAndRatios) {
  // A fixed locale keeps the expected texts the same on machines with other regional settings.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct Case {
    std::string id;
    std::string created;
    bool dateFromId;
    QString date;  // when not from a time
  };
  const Case cases[] = {
      {"20261215T213005123Z_0190a1b2-0000-7000-8000-000000000000", "x", true, ""},
      {"no-time-here", "2026-12-15T21:30:05Z", false, ""},
      {"no-time-here", " ", false, "no-time-here"},
      {" ", "", false, "(unknown)"},
  };
  for (const Case& c : cases) {
    GuiRepairSetRow row;
    row.Id = 12345;
    row.SourceSnapshotId = c.id;
    row.CreatedAt = c.created;
    const RepairSetListItem item(row, english);
    EXPECT_EQ(item.RowText().toStdString(), "RepairSet 12345 \u00B7 " + c.id);
    EXPECT_EQ(item.HasSnapshotMillis(), c.dateFromId) << c.id;
    if (c.dateFromId) {
      // The time in the id is 21:30:05.123 UTC. Converting the expected value to local time as
      // well makes the test hold in whatever time zone it runs.
      const QDateTime local = QDateTime(QDate(2026, 12, 15), QTime(21, 30, 5, 123), Qt::UTC).toLocalTime();
      EXPECT_EQ(item.SnapshotMillis(), local.toString("zzz"));
      EXPECT_EQ(item.SnapshotDate(), english.toString(local, SnapshotListItem::FullDatePattern(english)));
    } else if (c.date.isEmpty()) {
      const QDateTime local = QDateTime(QDate(2026, 12, 15), QTime(21, 30, 5), Qt::UTC).toLocalTime();
      EXPECT_EQ(item.SnapshotDate(), english.toString(local, SnapshotListItem::FullDatePattern(english)));
    } else {
      EXPECT_EQ(item.SnapshotDate(), c.date);
    }
  }
  EXPECT_EQ(RepairSetListItem::FormatDbTime(std::nullopt), kDash);
  EXPECT_EQ(RepairSetListItem::FormatDbTime(std::string("  ")), kDash);
  // Text that isn't a time is shown as it stands, unlike a blank, which becomes a dash.
  EXPECT_EQ(RepairSetListItem::FormatDbTime(std::string("later")), "later");
  EXPECT_EQ(RepairSetListItem::FormatRatio(512, 4096, english), "12.50%");
  EXPECT_EQ(RepairSetListItem::FormatRatio(512, 0, english), kDash);
  // 300000 over 1000 is 300, so 30000.00%: a ratio isn't capped at 100%, and no thousands
  // separator is put in although the English locale has one.
  EXPECT_EQ(RepairSetListItem::FormatRatio(300000, 1000, english), "30000.00%");
}

}  // namespace
}  // namespace kovra::gui
