// The snapshot deletion window over workspaces made by the real kovra: loading, filter and
// selection, the confirmation, and the sequential run with its progress, first failure and cancel.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "gui/run/commands/CommandService.h"
#include "gui/windows/deletesnapshots/DeleteSnapshotsWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/PixelProbe.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;

class DeleteSnapshotsWindowTest : public ::testing::Test {
 protected:
  // `count` snapshots in "main", newest first in the list.
  void Save(int count) {
    for (int i = 0; i < count; ++i) {
      workspace_.Write("a.txt", fmt::format("version {}", i));
      workspace_.Run({"save", "-m", fmt::format("s{}", i)});
    }
  }
  QString Workspace() const { return QString::fromStdString(workspace_.Str()); }
  DeleteSnapshotsWindow& Open(const QString& workspace, const QString& space) {
    tester_.reset();
    window_ = std::make_unique<DeleteSnapshotsWindow>(state_, paths_, index_, commands_, workspace, space);
    tester_ = std::make_unique<QAbstractItemModelTester>(List().model());
    QSignalSpy loaded(window_.get(), &DeleteSnapshotsWindow::SnapshotsLoaded);
    window_->show();
    // Without a usable workspace the empty lists are applied at once.
    EXPECT_TRUE(loaded.count() > 0 || test::WaitForNext(loaded));
    return *window_;
  }
  QListView& List() { return *window_->findChild<QListView*>("SnapshotList"); }
  QComboBox& Spaces() { return *window_->findChild<QComboBox*>("SpaceCombo"); }
  QPushButton& DeleteButton() { return *window_->findChild<QPushButton*>("DeleteButton"); }
  QString Status() { return window_->findChild<QLabel*>("StatusText")->text(); }
  QString Id(int row) { return QString::fromStdString(window_->ShownSnapshots().at(row).SnapshotId()); }
  void SelectRows(std::initializer_list<int> rows) {
    List().clearSelection();
    for (int row : rows) List().selectionModel()->select(List().model()->index(row, 0), QItemSelectionModel::Select);
  }
  // Presses Delete, answers the confirmation, and waits for the reload that follows the run.
  void DeleteAnswering(R answer) {
    QSignalSpy loaded(window_.get(), &DeleteSnapshotsWindow::SnapshotsLoaded);
    driver_.Answer(answer);
    DeleteButton().click();
    if (answer == R::Yes) {
      EXPECT_TRUE(loaded.count() > 0 || test::WaitForNext(loaded));
    }
  }
  QString ProgressLog() {
    if (driver_.Progress.empty() || !driver_.Progress.back()) return {};
    driver_.Progress.back()->FlushForTest(true);
    return driver_.Progress.back()->Log();
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  std::shared_ptr<AppStateService> state_ = std::make_shared<AppStateService>();
  std::shared_ptr<KovraGuiPathService> paths_ = std::make_shared<KovraGuiPathService>();
  std::shared_ptr<SqliteGuiManifestStore> store_ = std::make_shared<SqliteGuiManifestStore>(*paths_);
  std::shared_ptr<WorkspaceSnapshotIndexService> index_ = std::make_shared<WorkspaceSnapshotIndexService>(*paths_, *store_);
  std::shared_ptr<CommandService> commands_ = std::make_shared<CommandService>(2000);
  std::unique_ptr<DeleteSnapshotsWindow> window_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(DeleteSnapshotsWindowTest, LoadsTheWantedSpaceAndFiltersKeepingVisibleSelections) {
  Save(3);
  workspace_.Run({"space", "create", "dev"});
  Open(Workspace(), " MAIN ");
  EXPECT_EQ(Spaces().currentText(), "main") << "a space differing in case selects the listed name";
  EXPECT_EQ(Spaces().count(), 2);
  ASSERT_EQ(window_->ShownSnapshots().size(), 3u);
  EXPECT_EQ(Status(), "Use Ctrl/Shift to select multiple snapshots.");
  EXPECT_FALSE(DeleteButton().isEnabled());
  const QImage disabled = test::PixelProbe::Grab(DeleteButton());

  SelectRows({0, 1, 2});
  EXPECT_EQ(Status(), "3 selected");
  EXPECT_TRUE(DeleteButton().isEnabled());
  // With nothing selected Delete also looks off, not merely ignores the click.
  EXPECT_NE(test::PixelProbe::Grab(DeleteButton()), disabled);
  // A filter of the middle id, typed in lower case with blanks around, keeps that row selected.
  const QString middle = Id(1);
  window_->findChild<QLineEdit*>("FilterBox")->setText("  " + middle.toLower() + " ");
  ASSERT_EQ(window_->ShownSnapshots().size(), 1u);
  EXPECT_EQ(Status(), "1 selected");
  // Widening the filter again does not bring the hidden selections back.
  window_->findChild<QLineEdit*>("FilterBox")->clear();
  EXPECT_EQ(window_->ShownSnapshots().size(), 3u);
  ASSERT_EQ(window_->GetSelectedSnapshots().size(), 1u);
  EXPECT_EQ(QString::fromStdString(window_->GetSelectedSnapshots()[0].SnapshotId()), middle);

  // A space that is not listed selects the first; choosing a space moves the state with it.
  QSignalSpy loaded(window_.get(), &DeleteSnapshotsWindow::SnapshotsLoaded);
  Spaces().setCurrentIndex(0);
  EXPECT_EQ(Spaces().currentText(), "dev");
  EXPECT_EQ(state_->SpaceName(), "dev");
  ASSERT_TRUE(test::WaitForNext(loaded));
  EXPECT_TRUE(window_->ShownSnapshots().empty());
  Open(Workspace(), "ghost");
  EXPECT_EQ(Spaces().currentText(), "dev");
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(DeleteSnapshotsWindowTest, AnUnusableWorkspaceShowsEmptyListsAndNoMessage) {
  test::TempDir plain;
  for (const QString& folder : {QString(), QString::fromStdString(plain.Str())}) {
    Open(folder, "main");
    EXPECT_EQ(Spaces().count(), 0);
    EXPECT_TRUE(window_->ShownSnapshots().empty());
    EXPECT_FALSE(DeleteButton().isEnabled());
  }
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(DeleteSnapshotsWindowTest, DeletesSeveralSnapshotsOneAfterTheOtherWithTheRealKovra) {
  Save(3);
  kovra_.PassThrough();
  Open(Workspace(), "main");
  const QString newest = Id(0);
  const QString oldest = Id(2);
  SelectRows({0, 2});

  // No keeps everything, selection included.
  DeleteAnswering(R::No);
  EXPECT_EQ(window_->ShownSnapshots().size(), 3u);
  EXPECT_EQ(Status(), "2 selected");
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Confirm delete");
  EXPECT_EQ(driver_.Messages[0].DefaultResult, R::No);
  EXPECT_EQ(driver_.Messages[0].Details, "Working folder:\n" + Workspace() + "\n\nSpace:\nmain\n\nCount:\n2\n\n"
                                         "Snapshots:\n- " + newest + "\n- " + oldest + "\n");

  driver_.Messages.clear();
  // The dialog closes by itself when the pass succeeds; kept instead of deleted, its log stays
  // readable.
  driver_.OnProgress = [](ProgressWindow& progress) { progress.setAttribute(Qt::WA_DeleteOnClose, false); };
  DeleteAnswering(R::Yes);
  EXPECT_EQ(driver_.ProgressTitles, std::vector<QString>{"Deleting..."});
  EXPECT_TRUE(ProgressLog().contains("[1/2] delete " + newest + "\n"));
  EXPECT_TRUE(ProgressLog().contains("[2/2] delete " + oldest + "\n"));
  EXPECT_TRUE(driver_.Progress.back().isNull() || !driver_.Progress.back()->isVisible()) << "closes by itself";
  EXPECT_EQ(driver_.Titles(), (QStringList{"Confirm delete", "Delete completed"}));
  EXPECT_TRUE(driver_.Messages[1].Details.endsWith("\n\nDeleted:\n2"));
  ASSERT_EQ(window_->ShownSnapshots().size(), 1u);
  EXPECT_TRUE(window_->GetSelectedSnapshots().empty());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(workspace_.Run({"history"}).out.find(newest.toStdString()), std::string::npos);
}

TEST_F(DeleteSnapshotsWindowTest, StopsAtTheFirstFailureAndReportsIt) {
  Save(3);
  Open(Workspace(), "main");
  const QString second = Id(1);
  kovra_.SetExitOfRun(2, 4);
  kovra_.SetStdout("snapshot is locked\n");
  SelectRows({0, 1, 2});
  DeleteAnswering(R::Yes);
  ASSERT_EQ(kovra_.Runs(), 2) << "the third is not attempted";
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"delete", Id(0), "--space", "main"}));
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"delete", second, "--space", "main"}));
  const QString log = ProgressLog();
  EXPECT_TRUE(log.contains("ERROR: delete failed for " + second + " (exit 4)\nTAIL (truncated):\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("snapshot is locked"));
  ASSERT_FALSE(driver_.Progress.back().isNull());
  EXPECT_EQ(driver_.Progress.back()->TitleText()->text(), "Delete failed (1 failure)");
  EXPECT_TRUE(driver_.Progress.back()->isVisible()) << "stays open for the user";
  EXPECT_EQ(driver_.Titles().back(), "Delete failed");
  EXPECT_TRUE(driver_.Messages.back().Details.endsWith("Failed snapshot(s):\n- " + second + "\n"));
  EXPECT_TRUE(window_->GetSelectedSnapshots().empty());
}

TEST_F(DeleteSnapshotsWindowTest, CancelDuringTheSecondRunEndsTheRunAsCanceled) {
  Save(3);
  Open(Workspace(), "main");
  // The second run waits for its standard input, which the cancel closes, and exits 130.
  kovra_.SetHook("if [ \"$1\" -ge 2 ]; then cat > /dev/null; fi");
  kovra_.SetExitOfRun(2, 130);
  // Once the second run has started, the progress dialog's Cancel is pressed.
  QTimer canceller;
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (kovra_.Runs() < 2 || driver_.Progress.empty() || !driver_.Progress.back()) return;
    canceller.stop();
    driver_.Progress.back()->CancelButton()->click();
  });
  canceller.start(10);
  SelectRows({0, 1, 2});
  DeleteAnswering(R::Yes);
  EXPECT_EQ(kovra_.Runs(), 2);
  EXPECT_EQ(driver_.Titles().back(), "Delete canceled");
  EXPECT_TRUE(driver_.Messages.back().Details.endsWith("\n\nSelected:\n3"));
  // The message tells of the cancellation: no progress dialog stays behind it.
  ASSERT_EQ(driver_.Progress.size(), 1u);
  EXPECT_TRUE(driver_.Progress.back().isNull() || !driver_.Progress.back()->isVisible());
}

TEST_F(DeleteSnapshotsWindowTest, TheWindowStaysResponsiveAndClosingOrDestroyingItCancelsTheRun) {
  Save(2);
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroying the window" : "closing the window");
    Open(Workspace(), "main");
    kovra_.WaitForStdin();
    kovra_.SetExit(130);
    const int runs = kovra_.Runs();
    SelectRows({0, 1});
    driver_.Answer(R::Yes);
    DeleteButton().click();
    // Delete has returned while the first run still waits: the window is busy, not blocked.
    ASSERT_TRUE(test::Eventually([&] { return kovra_.Runs() == runs + 1; }));
    EXPECT_TRUE(window_->IsBusy());
    EXPECT_FALSE(DeleteButton().isEnabled());
    const qsizetype messages = driver_.Messages.size();
    if (destroy) {
      tester_.reset();
      window_.reset();
      QCoreApplication::processEvents();
      EXPECT_EQ(static_cast<qsizetype>(driver_.Messages.size()), messages) << "nothing reports to a window that is gone";
    } else {
      window_->close();
      ASSERT_TRUE(test::Eventually([&] { return !window_->IsBusy(); }));
      EXPECT_EQ(driver_.Titles().back(), "Delete canceled");
    }
    // A window that is gone does not wait for the child it asked to stop.
    EXPECT_TRUE(test::Eventually([&] { return kovra_.Stdin(runs + 1) == "cancel\n"; }));
    EXPECT_EQ(kovra_.Runs(), runs + 1) << "the second snapshot is not attempted";
  }
}

TEST_F(DeleteSnapshotsWindowTest, TheConfirmationListsThirtyIdsThenTruncates) {
  Save(31);
  Open(Workspace(), "main");
  List().selectAll();
  EXPECT_EQ(Status(), "31 selected");
  DeleteAnswering(R::No);
  const QString details = driver_.Messages.at(0).Details;
  EXPECT_TRUE(details.contains("\n\nCount:\n31\n\n"));
  EXPECT_EQ(details.count("\n- "), 30);
  EXPECT_TRUE(details.endsWith("- " + Id(29) + "\n...(truncated)\n"));
  EXPECT_EQ(kovra_.Runs(), 0);
  EXPECT_EQ(DeleteSnapshotsWindow::BuildDeleteArgList(" ", " id "), (QStringList{"delete", "id"}));
}

}  // namespace
}  // namespace kovra::gui
