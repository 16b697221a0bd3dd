// The fuse window over workspaces made by the real kovra: what it lists and shows, the LEFT and
// RIGHT picks and their error lines, the command lines of same-space and cross-space fuses (run by
// the scripted stand-in), and a real fuse that `kovra history` then lists.
#include "gui/windows/fuse/FuseWindow.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "core/common/KovraErrors.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/kit/snapshotjump/SnapshotJumpController.h"
#include "gui/kit/snapshot/NotesPresenter.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/DoubleClick.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

// Two snapshots of "main" and one of "dev".
class FuseWindowTest : public ::testing::Test {
 protected:
  FuseWindowTest() {
    workspace_.Write("a.txt", "one");
    workspace_.Run({"save", "-m", "first"});
    workspace_.Write("b.txt", "two");
    workspace_.Run({"save", "-m", "second"});
    workspace_.Run({"space", "create", "dev"});
    workspace_.Write("c.txt", "three");
    workspace_.Run({"save", "--space", "dev"});
    owner_.show();
  }
  ~FuseWindowTest() override { window_.reset(); }

  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }

  // Opens the window on the state and waits for its first reload.
  FuseWindow& Open(const QString& workspace, const QString& space = QString()) {
    state_->SetWorkspacePath(workspace);
    state_->SetSpaceName(space, false);
    const FuseWindowComposition base = GuiCompositionRoot::CreateFuseWindowComposition();
    const FuseWindowServices& s = base.Services;
    window_ = std::make_unique<FuseWindow>(
        FuseWindowComposition{FuseWindowServices{state_, s.Paths, s.IndexService, s.ManifestStore, s.SnapshotNotes},
                              base.Actions},
        &owner_);
    QSignalSpy reloaded(window_.get(), &FuseWindow::ReloadFinished);
    window_->show();
    EXPECT_TRUE(test::WaitForNext(reloaded));
    return *window_;
  }
  template <typename T>
  T& Find(const char* name) {
    T* found = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  QString Text(const char* name) { return Find<QLabel>(name).text(); }
  QStringList Items(const char* combo) {
    QStringList items;
    auto& box = Find<QComboBox>(combo);
    for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
    return items;
  }
  void Highlight(int row) {
    auto& list = Find<QListView>("SnapshotList");
    list.setCurrentIndex(list.model()->index(row, 0));
  }
  void DoubleClick(int row) {
    auto& list = Find<QListView>("SnapshotList");
    const QRect box = list.visualRect(list.model()->index(row, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, box.center());
    test::DoubleClick(list.viewport(), box.center());
  }
  void Click(const char* button) { Find<QPushButton>(button).click(); }
  // Chooses `space` in the space list and waits for its snapshots.
  void ChooseSpace(const QString& space) {
    QSignalSpy reloaded(window_.get(), &FuseWindow::ReloadFinished);
    Find<QComboBox>("SpaceCombo").setCurrentText(space);
    ASSERT_TRUE(test::WaitForNext(reloaded));
  }
  QString ErrorLine() { return Find<QLabel>("ErrorText").isVisible() ? Text("ErrorText") : QString(); }

  test::KovraWorkspace workspace_;
  std::shared_ptr<AppStateService> state_ = std::make_shared<AppStateService>();
  QWidget owner_;
  test::DialogDriver driver_;
  std::unique_ptr<FuseWindow> window_;
};

TEST_F(FuseWindowTest, ListsTheSpaceChosenInAnyCaseAndShowsTheHighlightedSnapshot) {
  FuseWindow& window = Open(" " + Workspace() + " ", "MAIN");
  EXPECT_EQ(Text("WorkingFolderPathText"), Workspace());
  EXPECT_FALSE(Find<QLabel>("WorkingFolderStateText").isVisible());
  EXPECT_EQ(Items("SpaceCombo"), (QStringList{"dev", "main"}));
  EXPECT_EQ(Find<QComboBox>("SpaceCombo").currentText(), "main");
  EXPECT_EQ(Find<QComboBox>("OutputSpaceCombo").currentText(), "main");
  QAbstractItemModelTester tester(Find<QListView>("SnapshotList").model(),
                                  QAbstractItemModelTester::FailureReportingMode::Warning);
  ASSERT_EQ(window.Rows().size(), 2u);
  const SnapshotRowView newest = window.Rows()[0];
  EXPECT_EQ(newest.Space, "main");
  EXPECT_EQ(Find<QListView>("SnapshotList").currentIndex().row(), 0);
  EXPECT_EQ(Text("OvSnapshotId"), newest.FullId());
  EXPECT_EQ(Text("OvSpace"), "main");
  EXPECT_EQ(Text("OvDate"), newest.DateText());
  EXPECT_EQ(Text("OvFiles"), OverviewFigures::FormatCount(newest.Item.FileCount()));
  EXPECT_EQ(Text("OvTotalSize"), OverviewFigures::FormatBytes(newest.Item.TotalBytes()));
  EXPECT_EQ(Text("DetailHeaderSpace"), "main");
  EXPECT_EQ(Text("DetailHeaderSeparator"), ">");
  EXPECT_EQ(Text("DetailHeaderDate"), newest.DateText());
  EXPECT_EQ(Text("LeftDateText"), "Not selected");
  EXPECT_EQ(Text("RightDateText"), "Not selected");

  // The Notes tab shows the highlighted snapshot's note.
  QSignalSpy noted(window.findChild<NotesPresenter*>(), &NotesPresenter::NoteShown);
  Find<QTabWidget>("DetailTabs").setCurrentIndex(2);
  ASSERT_TRUE(test::WaitForNext(noted));
  EXPECT_EQ(Find<QPlainTextEdit>("NotesText").toPlainText().trimmed(), "second");
  Find<QTabWidget>("DetailTabs").setCurrentIndex(0);

  // Another space is listed when it is chosen; the output space stays.
  ChooseSpace("dev");
  ASSERT_EQ(window.Rows().size(), 1u);
  EXPECT_EQ(window.Rows()[0].Space, "dev");
  EXPECT_EQ(Find<QComboBox>("OutputSpaceCombo").currentText(), "main");
  EXPECT_EQ(Text("OvSnapshotId"), window.Rows()[0].FullId());
}

TEST_F(FuseWindowTest, PicksAndTheErrorLineOfEachRefusedFuse) {
  test::FakeKovra kovra;
  FuseWindow& window = Open(Workspace());
  Click("FuseButton");
  EXPECT_EQ(ErrorLine(), "LEFT and RIGHT are required.");
  Find<QListView>("SnapshotList").clearSelection();
  Click("SetLeftButton");
  EXPECT_EQ(ErrorLine(), "Select a snapshot row first.");
  EXPECT_FALSE(window.Left().has_value());

  // A double click fills LEFT, then RIGHT: the same snapshot twice is refused.
  DoubleClick(0);
  EXPECT_EQ(ErrorLine(), "");
  DoubleClick(0);
  ASSERT_TRUE(window.Left() && window.Right());
  EXPECT_EQ(window.Right()->FullId(), window.Left()->FullId());
  Click("FuseButton");
  EXPECT_EQ(ErrorLine(), "LEFT and RIGHT must be different snapshots.");
  EXPECT_EQ(kovra.Runs(), 0);

  // The cards show the date without its milliseconds, which go to the badge.
  const SnapshotRowView& newest = window.Rows()[0];
  EXPECT_EQ(Text("LeftSpaceText"), "main");
  EXPECT_EQ(Text("LeftDateText"), newest.CardDateText());
  EXPECT_EQ(Text("LeftDateText") + " (" + newest.Item.ListMillisText() + ")", newest.DateText());
  EXPECT_EQ(Text("LeftMillisText"), newest.Item.ListMillisText());
  EXPECT_TRUE(Find<QWidget>("LeftMillisBadge").isVisible());
  EXPECT_EQ(Text("LeftIdText"), newest.FullId());

  Highlight(1);
  Click("SetRightButton");
  EXPECT_EQ(window.Right()->FullId(), window.Rows()[1].FullId());
  EXPECT_EQ(Text("RightIdText"), window.Rows()[1].FullId());
  EXPECT_EQ(ErrorLine(), "");
}

TEST_F(FuseWindowTest, FusesSameSpaceAndCrossSpacePairsWithTheirOutputSpace) {
  test::FakeKovra kovra;
  FuseWindow& window = Open(Workspace());
  const QString mainNew = window.Rows()[0].FullId();
  const QString mainOld = window.Rows()[1].FullId();
  Click("SetLeftButton");
  Highlight(1);
  Click("SetRightButton");
  ChooseSpace("dev");
  const QString devNew = window.Rows()[0].FullId();

  struct Case {
    std::function<void()> pick;
    QString output;
    QStringList argv;
  };
  const std::vector<Case> cases = {
      {[] {}, "main", {"fuse", mainNew, mainOld, "-o", "main"}},
      {[this] { Click("SetRightButton"); }, "main", {"fuse", mainNew, devNew, "-o", "main", "-r", "dev"}},
      {[] {}, "dev", {"fuse", mainNew, devNew, "-o", "dev", "-l", "main"}},
  };
  bool sawBusy = false;
  driver_.OnProgress = [&](ProgressWindow&) {
    // While the fuse runs the overlay takes every click and the window stays.
    sawBusy = window.IsBusy() && Find<QWidget>("BusyOverlay").isVisible();
    window.close();
    QTest::keyClick(&window, Qt::Key_Escape);
    sawBusy = sawBusy && window.isVisible();
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argv.join(' ').toStdString());
    c.pick();
    Find<QComboBox>("OutputSpaceCombo").setCurrentText(c.output);
    QSignalSpy reloaded(&window, &FuseWindow::ReloadFinished);
    driver_.Messages.clear();
    Click("FuseButton");
    // The fuse runs on; the window is busy until it has reported.
    ASSERT_TRUE(test::Eventually([&] { return !window.IsBusy(); }));
    ++run;
    ASSERT_EQ(kovra.Runs(), run);
    EXPECT_EQ(kovra.Argv(run), c.argv);
    EXPECT_EQ(kovra.Cwd(run), Workspace());
    EXPECT_EQ(driver_.Titles(), QStringList{"Fuse completed"});
    EXPECT_TRUE(sawBusy);
    EXPECT_FALSE(Find<QWidget>("BusyOverlay").isVisible());
    // Every fuse reloads the lists; the picks stay.
    ASSERT_TRUE(reloaded.count() > 0 || test::WaitForNext(reloaded));
    EXPECT_EQ(window.Left()->FullId(), mainNew);
    EXPECT_TRUE(window.isVisible());
  }
}

TEST_F(FuseWindowTest, AFuseByTheRealKovraShowsInItsHistory) {
  test::FakeKovra kovra;
  kovra.PassThrough();
  FuseWindow& window = Open(Workspace());
  Click("SetLeftButton");
  ChooseSpace("dev");
  Click("SetRightButton");
  Find<QComboBox>("OutputSpaceCombo").setCurrentText("main");
  QSignalSpy reloaded(&window, &FuseWindow::ReloadFinished);
  Click("FuseButton");
  ASSERT_TRUE(test::Eventually([&] { return !window.IsBusy(); }));
  EXPECT_EQ(driver_.Titles(), QStringList{"Fuse completed"});
  ASSERT_TRUE(reloaded.count() > 0 || test::WaitForNext(reloaded));
  const test::ProcessResult history = workspace_.Run({"history", "list", "--space", "main"});
  int lines = 0;
  for (const QString& line : QString::fromStdString(history.out).split('\n', Qt::SkipEmptyParts)) {
    if (line.startsWith('@')) ++lines;
  }
  EXPECT_EQ(lines, 3) << history.out;
  ChooseSpace("main");
  EXPECT_EQ(window.Rows().size(), 3u);
}

TEST_F(FuseWindowTest, WithoutARepositoryTheListsStayEmptyUntilTheWorkingFolderChanges) {
  test::TempDir plain;
  struct Case {
    QString folder;
    QString path;
    QString state;
  };
  const Case cases[] = {
      {"", "", "(not selected)"},
      {QString::fromStdString(plain.Str()), QString::fromStdString(plain.Str()), "(not initialized)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state.toStdString());
    FuseWindow& window = Open(c.folder);
    EXPECT_EQ(Find<QLabel>("WorkingFolderPathText").isVisible() ? Text("WorkingFolderPathText") : QString(), c.path);
    EXPECT_EQ(Text("WorkingFolderStateText"), c.state);
    EXPECT_TRUE(Items("SpaceCombo").isEmpty());
    EXPECT_TRUE(Items("OutputSpaceCombo").isEmpty());
    EXPECT_TRUE(window.Rows().empty());
    EXPECT_EQ(Text("OvSnapshotId"), "");
    Click("FuseButton");
    EXPECT_EQ(ErrorLine(), "LEFT and RIGHT are required.");
  }
  // A new working folder clears the error line and lists its snapshots.
  QSignalSpy reloaded(window_.get(), &FuseWindow::ReloadFinished);
  state_->SetWorkspacePath(Workspace());
  ASSERT_TRUE(test::WaitForNext(reloaded));
  EXPECT_EQ(window_->Rows().size(), 2u);
  EXPECT_EQ(ErrorLine(), "");
  EXPECT_EQ(Text("WorkingFolderPathText"), Workspace());
}

TEST_F(FuseWindowTest, FilesTabRequestsAreServedForTheHighlightedSnapshot) {
  test::FakeKovra kovra;
  FuseWindow& window = Open(Workspace());
  auto* files = window.findChild<FilesTabPresenter*>();
  ASSERT_NE(files, nullptr);
  QSignalSpy shown(files, &FilesTabPresenter::SnapshotShown);
  Find<QTabWidget>("DetailTabs").setCurrentIndex(1);
  ASSERT_TRUE(test::WaitForNext(shown));
  EXPECT_TRUE(files->IsActive());
  Highlight(1);
  const QString id = window.Rows()[1].FullId();
  using RP = WorkspaceRestorePathAction::RestorePath;
  using VI = WorkspaceValidateAction::ValidateItem;
  struct Case {
    const char* name;
    std::function<void()> request;
    QStringList argv;  // empty: nothing runs
  };
  const OpenRequest file{"a.txt", false};
  const OpenRequest folder{"c", true};
  const OpenRequest sameAsFile{"c", false};
  const std::vector<Case> cases = {
      {"restore one", [&] { emit files->RestoreRequested(file); },
       WorkspaceRestorePathAction::BuildRestoreArgList("main", id, {RP{"a.txt", false}})},
      {"restore many, each kind of a path once",
       [&] { emit files->RestoreManyRequested({file, folder, file, sameAsFile, folder}); },
       WorkspaceRestorePathAction::BuildRestoreArgList("main", id, {RP{"a.txt", false}, RP{"c", true}, RP{"c", false}})},
      {"restore with the whole snapshot among them", [&] { emit files->RestoreManyRequested({file, OpenRequest{}}); },
       WorkspaceRestoreAction::BuildRestoreArgList("main", id)},
      {"validate one", [&] { emit files->ValidateRequested(folder); },
       WorkspaceValidateAction::BuildValidateArgList("main", id, {VI{"c", true}})},
      {"validate many", [&] { emit files->ValidateManyRequested({file, folder}); },
       WorkspaceValidateAction::BuildValidateArgList("main", id, {VI{"a.txt", false}, VI{"c", true}})},
      {"nothing to restore", [&] { emit files->RestoreManyRequested({}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = kovra.Runs();
    driver_.Answer(MessageWindowResult::Yes);
    driver_.Answer(MessageWindowResult::Ok);
    c.request();
    ASSERT_TRUE(test::Eventually([&] { return !window.IsBusy(); }));
    if (c.argv.isEmpty()) {
      EXPECT_EQ(kovra.Runs(), before);
    } else {
      ASSERT_EQ(kovra.Runs(), before + 1);
      EXPECT_EQ(kovra.Argv(before + 1), c.argv);
    }
    EXPECT_FALSE(window.IsBusy());
  }
  // Opening needs a highlighted snapshot: without one nothing is asked or run.
  Find<QListView>("SnapshotList").clearSelection();
  driver_.Messages.clear();
  const int before = kovra.Runs();
  emit files->OpenRequested(file);
  EXPECT_EQ(kovra.Runs(), before);
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(FuseWindowTest, TheJumpBoxStepsThroughTheListAndFindsADate) {
  FuseWindow& window = Open(Workspace());
  auto& box = Find<QLineEdit>("SearchBox");
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(Find<QListView>("SnapshotList").currentIndex().row(), 1);
  EXPECT_EQ(Text("OvSnapshotId"), window.Rows()[1].FullId());
  QTest::keyClick(&box, Qt::Key_Up);
  EXPECT_EQ(Find<QListView>("SnapshotList").currentIndex().row(), 0);

  // The older snapshot's date, as the list shows it, finds it.
  auto* jump = window.findChild<SnapshotJumpController*>();
  ASSERT_NE(jump, nullptr);
  QSignalSpy found(jump, &SnapshotJumpController::LookupFinished);
  box.setText(window.Rows()[1].DateText());
  QTest::keyClick(&box, Qt::Key_Return);
  ASSERT_TRUE(test::WaitForNext(found));
  EXPECT_EQ(found.last().at(0).toInt(), 1);
  EXPECT_EQ(Find<QListView>("SnapshotList").currentIndex().row(), 1);
}

TEST_F(FuseWindowTest, F6FocusesTheSelectedTabAndClosingStopsTheWindow) {
  FuseWindow& window = Open(Workspace());
  QApplication::setActiveWindow(&window);
  Find<QTabWidget>("DetailTabs").setCurrentIndex(1);
  Find<QListView>("SnapshotList").setFocus();
  QTest::keyClick(&Find<QListView>("SnapshotList"), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), Find<QTabWidget>("DetailTabs").tabBar());

  // Once closed, a change of the working folder no longer reaches the window.
  QSignalSpy reloaded(&window, &FuseWindow::ReloadFinished);
  Click("CancelButton");
  EXPECT_FALSE(window.isVisible());
  state_->SetWorkspacePath(QString());
  QCoreApplication::processEvents();
  EXPECT_EQ(window.Rows().size(), 2u);
  EXPECT_TRUE(reloaded.isEmpty());

  EXPECT_THROW(FuseWindow(FuseWindowComposition{FuseWindowServices{}, FuseWindowActions{}}), ArgumentError);
}

}  // namespace
}  // namespace kovra::gui
