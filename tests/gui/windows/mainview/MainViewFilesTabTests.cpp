// The main view's Files tab and jump box over a workspace made by the real kovra: the tab follows
// the primary snapshot, the jump box moves it, and the tab's requests reach the view's actions
// (their runs go to the stand-in kovra).
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTabWidget>
#include <QTreeView>

#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/windows/mainview/MainViewFixture.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"

namespace kovra::test {
namespace KOVRA_UNITY_ID {


class MainViewFilesTabTest : public MainViewFixture {
 protected:
  MainViewFilesTabTest() {
    workspace_.Write("docs/a.txt", "one");
    workspace_.Run({"save", "-m", "first"});
    workspace_.Write("src/b.txt", "two");
    workspace_.Run({"save", "-m", "second"});
  }

  QString Id(int row) { return QString::fromStdString(Model().ItemAt(row)->SnapshotId()); }
  QAction* TreeItem(const QString& text) {
    for (QAction* action : Find<QTreeView>("FilesTree").findChild<QMenu*>("FilesTreeMenu")->actions()) {
      if (action->text() == text) return action;
      if (action->menu() != nullptr) {
        for (QAction* inner : action->menu()->actions()) {
          if (action->text() + "/" + inner->text() == text) return inner;
        }
      }
    }
    ADD_FAILURE() << text.toStdString();
    return nullptr;
  }
  void SelectFolder(const QString& name) {
    auto& tree = Find<QTreeView>("FilesTree");
    const QModelIndex root = tree.model()->index(0, 0);
    for (int row = 0; row < tree.model()->rowCount(root); ++row) {
      const QModelIndex folder = tree.model()->index(row, 0, root);
      if (folder.data().toString() == name) {
        tree.selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect);
        return;
      }
    }
    ADD_FAILURE() << name.toStdString();
  }
  // The tab opens on the root of a snapshot with that many folders: the root alone selected, its
  // files listed.
  bool OpenOnTheRoot(int folders) {
    auto& tree = Find<QTreeView>("FilesTree");
    const QModelIndex root = tree.model()->index(0, 0);
    const QString list = Find<QLabel>("FilesListStatus").text();
    return Find<QLabel>("FilesStatus").text() == "/" && tree.model()->rowCount(root) == folders &&
           tree.selectionModel()->selectedIndexes() == QModelIndexList{root} && list.endsWith(" items") &&
           !list.startsWith("Loading");
  }

  KovraWorkspace workspace_;
  FakeKovra kovra_;
};

TEST_F(MainViewFilesTabTest, ShowsThePrimarySnapshotJumpsByIdAndServesTheTabsRequests) {
  gui::MainView& view = Show();
  Open(QString::fromStdString(workspace_.Str()), 2);
  QAbstractItemModelTester tester(Find<QTreeView>("FilesTree").model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  auto& status = Find<QLabel>("FilesStatus");
  EXPECT_TRUE(status.text().isEmpty()) << "nothing is read while the tab is hidden";
  Find<QTabWidget>("DetailTabs").setCurrentWidget(&Find<QWidget>("FilesTab"));
  ASSERT_TRUE(test::Eventually([&] { return OpenOnTheRoot(2); })) << status.text().toStdString();

  // The jump box selects the older snapshot (docs only); the tab follows it onto its root.
  auto& box = Find<QLineEdit>("SnapshotJumpBox");
  box.setText(Id(1));
  QTest::keyClick(&box, Qt::Key_Return);
  ASSERT_TRUE(test::Eventually([&] { return OpenOnTheRoot(1); })) << status.text().toStdString();

  DialogDriver dialogs;
  SelectFolder(QStringLiteral("docs"));
  ASSERT_TRUE(test::Eventually([&] { return status.text() == QStringLiteral("docs"); })) << status.text().toStdString();
  TreeItem(QStringLiteral("Validate..."))->trigger();
  ASSERT_TRUE(test::Eventually([&] { return kovra_.Runs() == 1; })) << kovra_.Runs();
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"validate", "--space", "main", Id(1), "--dir", "docs"}));
  // The view runs one command at a time: the next request waits for the validation's end.
  ASSERT_TRUE(test::Eventually([&] { return !view_->IsCommandRunning(); }));

  TreeItem(QStringLiteral("Scoped Save/Selected Items..."))->trigger();
  ASSERT_TRUE(test::Eventually([&] { return kovra_.Runs() == 2; })) << kovra_.Runs();
  const QStringList save = kovra_.Argv(2);
  ASSERT_GE(save.size(), 5);
  EXPECT_EQ(save.mid(0, 5), (QStringList{"save", "--space", "main", "--base", Id(1)}));
  EXPECT_TRUE(save.contains(QStringLiteral("docs"))) << save.join(' ').toStdString();
  ASSERT_TRUE(test::Eventually([&] { return !view_->IsCommandRunning(); }));

  // A comparison leaves the view for its owner, which opens the comparison window.
  std::vector<gui::FilesTabComparisonRequest> compared;
  QObject::connect(&view, &gui::MainView::ComparisonRequested,
                   [&compared](const gui::FilesTabComparisonRequest& request) { compared.push_back(request); });
  TreeItem(QStringLiteral("Diff..."))->trigger();
  ASSERT_EQ(compared.size(), 1u);
  EXPECT_EQ(compared[0].Comparison, gui::FilesTabComparisonRequest::Kind::Diff);
  EXPECT_EQ(compared[0].WorkspaceRoot, QString::fromStdString(workspace_.Str()));
  EXPECT_EQ(compared[0].SnapshotId, Id(1));
  EXPECT_EQ(compared[0].RelativePath, "docs");
  EXPECT_TRUE(compared[0].IsFolder);
  EXPECT_EQ(kovra_.Runs(), 2);
}

TEST_F(MainViewFilesTabTest, AnotherWorkingFolderOpensWithoutTheSearchTypedForThePrevious) {
  KovraWorkspace other;
  other.Write("x.txt", "x");
  other.Write("y.txt", "y");
  other.Run({"save"});
  Show();
  Open(QString::fromStdString(workspace_.Str()), 2);
  Find<QTabWidget>("DetailTabs").setCurrentWidget(&Find<QWidget>("FilesTab"));
  auto& status = Find<QLabel>("FilesStatus");
  ASSERT_TRUE(test::Eventually([&] { return OpenOnTheRoot(2); })) << status.text().toStdString();
  auto& search = Find<QLineEdit>("FilesSearchBox");
  QTest::keyClicks(&search, "nothing matches this");

  Open(QString::fromStdString(other.Str()), 1);
  EXPECT_EQ(search.text(), "");
  ASSERT_TRUE(test::Eventually([&] { return OpenOnTheRoot(0); })) << status.text().toStdString();
  const QAbstractItemModel& files = *Find<QListView>("FilesList").model();
  // Without a click, every file of the root: the two and the ignore file that init wrote.
  ASSERT_TRUE(test::Eventually([&] { return files.rowCount() == 3; }))
      << files.rowCount() << " " << Find<QLabel>("FilesListStatus").text().toStdString();
}

}  // namespace
}  // namespace kovra::test
