#include "gui/kit/filestab/FilesTabPresenter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemModelTester>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "gui/kit/filestab/FileListModel.h"
#include "gui/kit/filestab/ManifestTreeModel.h"
#include "gui/kit/filestab/SnapshotTreeReader.h"
#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "support/TempDir.h"
#include "gui/kit/filestab/FilesTabHost.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::FilesTabHost;
using test::KovraWorkspace;

const std::set<int> kAbcRows{7, 700, 1400};

QStringList Names(const QAbstractItemModel& model, const QModelIndex& parent) {
  QStringList names;
  for (int row = 0; row < model.rowCount(parent); ++row) names << model.index(row, 0, parent).data().toString();
  return names;
}

// The action of a menu item, by its text path ("Scoped Save/Selected Items...").
QAction* MenuItem(QMenu& menu, const QString& path) {
  QMenu* at = &menu;
  const QStringList parts = path.split(QLatin1Char('/'));
  for (int i = 0; i < parts.size(); ++i) {
    QAction* found = nullptr;
    for (QAction* action : at->actions()) {
      if (action->text() == parts[i]) found = action;
    }
    if (found == nullptr) return nullptr;
    if (i + 1 == parts.size()) return found;
    at = found->menu();
  }
  return nullptr;
}

// One snapshot of a tree with nested folders, a link, a name holding "\" and a folder "big" of
// 1,500 files (three of them with "abc" in their names), then a second snapshot with one more
// folder. The test program runs in English (United States), so counts read "1,500".
class FilesTabPresenterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    workspace_ = new KovraWorkspace();
    workspace_->Write("top.txt", "hello");
    workspace_->Write("back\\slash.txt", "x");
    workspace_->Write("docs/a.txt", std::string(1536, 'a'));
    workspace_->Write("docs/guide/b.md", "b");
    workspace_->Write("docs/guide/deep/c.txt", "c");
    workspace_->Write("src/main.cpp", "int main() {}");
    for (int i = 0; i < 1500; ++i) {
      workspace_->Write(fmt::format("big/{}{:04}.txt", kAbcRows.contains(i) ? "xAbCx" : "f", i), "1");
    }
    std::filesystem::create_symlink("top.txt", workspace_->Path() / "link");
    workspace_->Run({"save", "-m", "first"});
    workspace_->Write("docs/more/new.txt", "n");
    workspace_->Run({"save", "-m", "second"});
  }
  static void TearDownTestSuite() { delete workspace_; }

  void SetUp() override {
    rows_ = host_.store->ListSnapshotsLite(workspace_->Str(), "main", {});
    ASSERT_EQ(rows_.size(), 2u);
  }

  QString Ws() const { return QString::fromStdString(workspace_->Str()); }
  const GuiSnapshotLiteRow& First() const { return rows_[1]; }
  const GuiSnapshotLiteRow& Second() const { return rows_[0]; }
  ManifestTreeModel& Tree() { return host_.presenter->TreeModel(); }
  FileListModel& List() { return host_.presenter->ListModel(); }

  // Loads the snapshot and, when its tree can be shown, waits for the root's list it opens on.
  void Load(const GuiSnapshotLiteRow& row) {
    QSignalSpy shown(host_.presenter.get(), &FilesTabPresenter::SnapshotShown);
    QSignalSpy listed(host_.presenter.get(), &FilesTabPresenter::ListShown);
    host_.presenter->Update(Ws(), QStringLiteral("main"), row.Seq, QString::fromStdString(row.SnapshotId));
    ASSERT_TRUE(test::WaitForNext(shown));
    if (Tree().Root() != nullptr && listed.isEmpty()) {
      ASSERT_TRUE(test::WaitForNext(listed));
    }
  }
  // The tab shows the root selected as the primary folder, with its four files listed.
  void ExpectOpenOnTheRoot() {
    EXPECT_EQ(host_.presenter->PrimaryFolder(), Tree().Root());
    EXPECT_EQ(host_.tree->selectionModel()->selectedIndexes(), QModelIndexList{Root()});
    EXPECT_EQ(host_.status->text(), QStringLiteral("/"));
    EXPECT_EQ(List().rowCount(), 4);
    EXPECT_EQ(host_.listStatus->text(), QStringLiteral("4 items"));
  }
  QModelIndex Root() { return Tree().index(0, 0); }
  QModelIndex Child(const QModelIndex& parent, const QString& name) {
    for (int row = 0; row < Tree().rowCount(parent); ++row) {
      if (Tree().index(row, 0, parent).data().toString() == name) return Tree().index(row, 0, parent);
    }
    ADD_FAILURE() << "no folder " << name.toStdString();
    return {};
  }
  void Expand(const QModelIndex& folder) {
    QSignalSpy shown(host_.presenter.get(), &FilesTabPresenter::FolderChildrenShown);
    host_.tree->expand(folder);
    ASSERT_TRUE(test::WaitForNext(shown));
  }
  // Selects the folders, the first as the one the user clicked first, and waits for its list.
  void SelectFolders(const QList<QModelIndex>& folders) {
    const ManifestDirectoryNode* before = host_.presenter->PrimaryFolder();
    QSignalSpy listed(host_.presenter.get(), &FilesTabPresenter::ListShown);
    host_.tree->selectionModel()->setCurrentIndex(folders.first(), QItemSelectionModel::ClearAndSelect);
    for (const QModelIndex& folder : folders.mid(1)) {
      host_.tree->selectionModel()->select(folder, QItemSelectionModel::Select);
    }
    if (host_.presenter->PrimaryFolder() != before && listed.isEmpty()) {
      ASSERT_TRUE(test::WaitForNext(listed));
    }
  }
  void SelectListRows(const QList<int>& rows) {
    host_.list->selectionModel()->clear();
    for (const int row : rows) host_.list->selectionModel()->select(List().index(row), QItemSelectionModel::Select);
  }

  static KovraWorkspace* workspace_;
  FilesTabHost host_;
  QAbstractItemModelTester treeTester_{&host_.presenter->TreeModel(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal};
  QAbstractItemModelTester listTester_{&host_.presenter->ListModel(),
                                       QAbstractItemModelTester::FailureReportingMode::Fatal};
  std::vector<GuiSnapshotLiteRow> rows_;
};

KovraWorkspace* FilesTabPresenterTest::workspace_ = nullptr;

TEST_F(FilesTabPresenterTest, ListsTheRootsFoldersAndReadsEachOtherFolderWhenFirstExpanded) {
  Load(First());
  ExpectOpenOnTheRoot();
  EXPECT_EQ(Names(Tree(), {}), QStringList{QStringLiteral("(root)")});
  EXPECT_EQ(Names(Tree(), Root()), (QStringList{"big", "docs", "src"}));
  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  // Not read yet: the placeholder gives the folder its expander.
  EXPECT_EQ(Names(Tree(), docs), QStringList{QStringLiteral("(loading...)")});
  EXPECT_FALSE(Tree().NodeAt(docs)->ChildrenLoaded());

  Expand(docs);
  EXPECT_EQ(Names(Tree(), docs), QStringList{QStringLiteral("guide")});
  EXPECT_EQ(Tree().NodeAt(Child(docs, "guide"))->RelativePath(), QStringLiteral("docs/guide"));
  // A folder without sub-folders shows its expander until it is read, then none.
  const QModelIndex src = Child(Root(), QStringLiteral("src"));
  EXPECT_EQ(Tree().rowCount(src), 1);
  Expand(src);
  EXPECT_EQ(Tree().rowCount(src), 0);
  EXPECT_TRUE(Tree().NodeAt(src)->ChildrenLoaded());
}

TEST_F(FilesTabPresenterTest, ChangesNothingWhileHiddenAndClearsOrReportsWhatCannotBeShown) {
  host_.tabs->setCurrentWidget(host_.overview);
  const SnapshotListItem item("main", First().SnapshotId, First().Seq, First().CreatedUtcTicks, "", 0, 0);
  host_.presenter->UpdateFromSelectionIfVisible(Ws(), &item);
  QCoreApplication::processEvents();
  EXPECT_EQ(Tree().rowCount(), 0);
  EXPECT_TRUE(host_.status->text().isEmpty());

  host_.tabs->setCurrentWidget(host_.files);
  QSignalSpy shown(host_.presenter.get(), &FilesTabPresenter::SnapshotShown);
  host_.presenter->UpdateFromSelectionIfVisible(Ws(), &item);
  ASSERT_TRUE(test::WaitForNext(shown));
  EXPECT_EQ(Tree().rowCount(), 1);

  // A sequence number no complete snapshot has.
  GuiSnapshotLiteRow gone;
  gone.Seq = 9999;
  gone.SnapshotId = "gone";
  Load(gone);
  EXPECT_EQ(host_.status->text(), QStringLiteral("(tree not available)"));
  EXPECT_EQ(Tree().rowCount(), 0);

  Load(First());
  for (const auto& [workspace, seq] : std::vector<std::pair<QString, std::int64_t>>{{"  ", First().Seq}, {Ws(), 0}}) {
    host_.presenter->Update(workspace, QStringLiteral("main"), seq, QStringLiteral("x"));
    EXPECT_EQ(Tree().rowCount(), 0);
    EXPECT_TRUE(host_.status->text().isEmpty());
  }
  Load(First());
  host_.presenter->UpdateFromSelectionIfVisible(Ws(), nullptr);
  EXPECT_EQ(Tree().rowCount(), 0);
}

TEST_F(FilesTabPresenterTest, KeepsTheShownSnapshotAndReadsItAgainAfterACancelSoFoldersStillLoad) {
  Load(First());
  const ManifestDirectoryNode* root = Tree().Root();
  // The same snapshot again, under another id text: nothing is read.
  host_.presenter->Update(Ws(), QStringLiteral(" main "), First().Seq, QStringLiteral("other text"));
  EXPECT_EQ(Tree().Root(), root);

  // Leaving the tab cancels; coming back to the same snapshot must not leave a dead tree.
  host_.presenter->Cancel();
  Load(First());
  Expand(Child(Root(), QStringLiteral("docs")));
  EXPECT_EQ(Names(Tree(), Child(Root(), QStringLiteral("docs"))), QStringList{QStringLiteral("guide")});

  // A load cancelled before it was applied leaves its loading text; the next update loads.
  host_.presenter->Update(Ws(), QStringLiteral("main"), Second().Seq, QStringLiteral("second"));
  host_.presenter->Cancel();
  EXPECT_EQ(host_.status->text(), QStringLiteral("Loading: second"));
  Load(Second());
  ExpectOpenOnTheRoot();
  Expand(Child(Root(), QStringLiteral("docs")));
  EXPECT_EQ(Names(Tree(), Child(Root(), QStringLiteral("docs"))), (QStringList{"guide", "more"}));
}

TEST_F(FilesTabPresenterTest, ListsTheFilesAndLinksOfTheSelectedFolderWithNamesKeptWhole) {
  Load(First());
  SelectFolders({Root()});
  EXPECT_EQ(host_.status->text(), QStringLiteral("/"));
  QStringList rows;
  for (const FileListEntryView& entry : List().Entries()) {
    rows << entry.RelativePath() + "|" + entry.Name() + "|" + entry.Glyph() + "|" + entry.SizeText();
  }
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0], QStringLiteral("back\\slash.txt|back\\slash.txt|IconFile|1 B"));
  EXPECT_TRUE(rows[1].startsWith(QStringLiteral("kovraignore.json|"))) << rows[1].toStdString();
  EXPECT_EQ(rows.mid(2), (QStringList{"link|link|IconLink|", "top.txt|top.txt|IconFile|5 B"}));
  EXPECT_EQ(host_.listStatus->text(), QStringLiteral("4 items"));

  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  SelectFolders({docs});
  EXPECT_EQ(host_.status->text(), QStringLiteral("docs"));
  ASSERT_EQ(List().rowCount(), 1);
  EXPECT_EQ(List().EntryAt(0)->RelativePath(), QStringLiteral("docs/a.txt"));
  EXPECT_EQ(List().EntryAt(0)->SizeText(), QStringLiteral("1.5 KB"));
}

TEST_F(FilesTabPresenterTest, SearchesALargeFolderByNameAfterATypingPause) {
  Load(First());
  SelectFolders({Child(Root(), QStringLiteral("big"))});
  EXPECT_EQ(List().rowCount(), 1500);
  EXPECT_EQ(host_.listStatus->text(), QStringLiteral("1,500 items"));

  QSignalSpy searched(host_.presenter.get(), &FilesTabPresenter::SearchApplied);
  QTest::keyClicks(host_.search, QStringLiteral("ABC"));
  ASSERT_TRUE(test::WaitForNext(searched));
  EXPECT_EQ(searched.count(), 1) << "one filter after the pause, not one per key";
  EXPECT_EQ(host_.listStatus->text(), QStringLiteral("3/1,500 items"));
  QStringList names;
  for (const FileListEntryView& entry : List().Entries()) names << entry.Name();
  EXPECT_EQ(names, (QStringList{"xAbCx0007.txt", "xAbCx0700.txt", "xAbCx1400.txt"}));

  // The folder's name is not searched; blanks match everything.
  for (const auto& [text, status] : std::vector<std::pair<QString, QString>>{
           {"big", "0/1,500 items"}, {"   ", "1,500 items"}}) {
    host_.search->setText(text);
    ASSERT_TRUE(test::WaitForNext(searched));
    EXPECT_EQ(host_.listStatus->text(), status) << text.toStdString();
  }

  // Typing while the folder loads: the list follows the text at the end of the load.
  SelectFolders({Root()});
  host_.tree->selectionModel()->setCurrentIndex(Child(Root(), QStringLiteral("big")),
                                                QItemSelectionModel::ClearAndSelect);
  host_.search->setText(QStringLiteral("abc"));
  ASSERT_TRUE(test::Eventually([&] { return host_.listStatus->text() == QStringLiteral("3/1,500 items"); }))
      << host_.listStatus->text().toStdString();
}

TEST_F(FilesTabPresenterTest, RaisesOneRequestForTheSmallestCoveringFolderSetPrimaryFirst) {
  Load(First());
  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  Expand(docs);
  const QModelIndex guide = Child(docs, QStringLiteral("guide"));
  const QModelIndex src = Child(Root(), QStringLiteral("src"));
  QSignalSpy one(host_.presenter.get(), &FilesTabPresenter::OpenRequested);
  QSignalSpy many(host_.presenter.get(), &FilesTabPresenter::OpenManyRequested);
  QSignalSpy restoreMany(host_.presenter.get(), &FilesTabPresenter::RestoreManyRequested);
  QSignalSpy validate(host_.presenter.get(), &FilesTabPresenter::ValidateRequested);
  QMenu& menu = host_.presenter->TreeMenu();

  // docs/guide is the primary; docs covers it.
  SelectFolders({guide, docs});
  EXPECT_EQ(Tree().data(guide, SelectionRoleItemDelegate::kRole).toString(), QStringLiteral("KovraPrimary"));
  EXPECT_EQ(Tree().data(docs, SelectionRoleItemDelegate::kRole).toString(), QStringLiteral("KovraSecondary"));
  MenuItem(menu, "Extract...")->trigger();
  ASSERT_EQ(one.count(), 1);
  EXPECT_EQ(one[0][0].value<OpenRequest>(), (OpenRequest{"docs", true}));
  MenuItem(menu, "Validate...")->trigger();
  ASSERT_EQ(validate.count(), 1);

  SelectFolders({src, guide});
  MenuItem(menu, "Restore...")->trigger();
  ASSERT_EQ(restoreMany.count(), 1);
  EXPECT_EQ(restoreMany[0][0].value<QList<OpenRequest>>(),
            (QList<OpenRequest>{{"src", true}, {"docs/guide", true}}));

  // The root covers everything.
  SelectFolders({src, Root()});
  MenuItem(menu, "Extract...")->trigger();
  ASSERT_EQ(one.count(), 2);
  EXPECT_EQ(one[1][0].value<OpenRequest>(), (OpenRequest{"", true}));
  EXPECT_EQ(many.count(), 0);
}

TEST_F(FilesTabPresenterTest, RaisesScopedSaveWithTheLoadedSnapshotAndRefusesWhatItCannotSave) {
  Load(First());
  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  const QModelIndex src = Child(Root(), QStringLiteral("src"));
  QMenu& tree = host_.presenter->TreeMenu();
  QMenu& list = host_.presenter->ListMenu();
  test::DialogDriver dialogs;

  // Without a handler: the menus say so.
  SelectFolders({docs});
  MenuItem(tree, "Scoped Save/Selected Items...")->trigger();
  MenuItem(tree, "Extract...")->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 2u);
  EXPECT_EQ(dialogs.Messages[0].Message, QStringLiteral("Scoped save action is not available."));
  EXPECT_EQ(dialogs.Messages[1].Message, QStringLiteral("Open action is not available."));

  QSignalSpy saves(host_.presenter.get(), &FilesTabPresenter::ScopedSaveRequested);
  QObject::connect(host_.presenter.get(), &FilesTabPresenter::ScopedSaveRequested, [](const ScopedSaveRequest&) {});
  SelectFolders({src, docs});
  MenuItem(tree, "Scoped Save/Selected Items (Full scan)...")->trigger();
  ASSERT_EQ(saves.count(), 1);
  const ScopedSaveRequest expected{Ws(), "main", QString::fromStdString(First().SnapshotId), true,
                                   {{"src", true}, {"docs", true}}};
  EXPECT_EQ(saves[0][0].value<ScopedSaveRequest>(), expected) << saves[0][0].value<ScopedSaveRequest>().ToString().toStdString();

  SelectFolders({Root()});
  SelectListRows({0, 3});
  MenuItem(list, "Scoped Save/Selected Items...")->trigger();
  ASSERT_EQ(saves.count(), 2);
  EXPECT_EQ(saves[1][0].value<ScopedSaveRequest>().Items,
            (QList<OpenRequest>{{"back\\slash.txt", false}, {"top.txt", false}}));
  EXPECT_FALSE(saves[1][0].value<ScopedSaveRequest>().IsFull);

  MenuItem(tree, "Scoped Save/Selected Items...")->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 3u);
  EXPECT_EQ(dialogs.Messages[2].Title, QStringLiteral("Scoped Save"));
  EXPECT_EQ(dialogs.Messages[2].Message, QStringLiteral("Workspace root cannot be scoped-saved. Use 'Save' instead."));
  EXPECT_EQ(saves.count(), 2);

  // The comparison items of the list answer a selection of several files.
  MenuItem(list, "Diff...")->trigger();
  MenuItem(list, "Compare Text...")->trigger();
  ASSERT_EQ(dialogs.Messages.size(), 5u);
  EXPECT_EQ(dialogs.Messages[3].Message, QStringLiteral("Select one file to diff (snapshot vs working copy)."));
  EXPECT_EQ(dialogs.Messages[4].Message, QStringLiteral("Select one file to compare."));

  // No list handler: "Extract..." on list entries does nothing; on another tab no target exists.
  MenuItem(list, "Extract...")->trigger();
  host_.tabs->setCurrentWidget(host_.overview);
  MenuItem(tree, "Extract...")->trigger();
  EXPECT_EQ(dialogs.Messages.size(), 5u);
}

TEST_F(FilesTabPresenterTest, AsksItsHostForEachComparisonOnTheLoadedSnapshotAndItsFirstTarget) {
  Load(First());
  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  const QModelIndex src = Child(Root(), QStringLiteral("src"));
  std::vector<FilesTabComparisonRequest> asked;
  QObject::connect(host_.presenter.get(), &FilesTabPresenter::ComparisonRequested,
                   [&asked](const FilesTabComparisonRequest& request) { asked.push_back(request); });
  using Kind = FilesTabComparisonRequest::Kind;
  struct Case {
    bool tree;
    const char* item;
    Kind kind;
    QString path;
  };
  const Case cases[] = {
      {true, "Diff...", Kind::Diff, "src"},
      {true, "Compare Export...", Kind::CompareExport, "src"},
      {false, "Diff...", Kind::Diff, "top.txt"},
      {false, "Compare Text...", Kind::TextDiff, "top.txt"},
      {false, "Compare Export...", Kind::CompareExport, "top.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    asked.clear();
    if (c.tree) {
      SelectFolders({src, docs});
    } else {
      SelectFolders({Root()});
      SelectListRows({3});
    }
    MenuItem(c.tree ? host_.presenter->TreeMenu() : host_.presenter->ListMenu(), c.item)->trigger();
    ASSERT_EQ(asked.size(), 1u);
    const FilesTabComparisonRequest& request = asked.front();
    EXPECT_EQ(request.Comparison, c.kind);
    EXPECT_EQ(request.Owner, host_.tabs);
    EXPECT_EQ(request.WorkspaceRoot, Ws());
    EXPECT_EQ(request.Space, "main");
    EXPECT_EQ(request.SnapshotId, QString::fromStdString(First().SnapshotId));
    EXPECT_EQ(request.RelativePath, c.path);
    EXPECT_EQ(request.IsFolder, c.tree);
    ASSERT_TRUE(request.ReportStatus);
    request.ReportStatus(QStringLiteral("Extracting"));
    EXPECT_EQ(host_.listStatus->text(), "Extracting");
  }
}

TEST_F(FilesTabPresenterTest, RightPressSelectsAFolderOutsideTheSelectionAndKeepsOneInside) {
  Load(First());
  const QModelIndex docs = Child(Root(), QStringLiteral("docs"));
  const QModelIndex src = Child(Root(), QStringLiteral("src"));
  const QModelIndex big = Child(Root(), QStringLiteral("big"));
  SelectFolders({docs, src});
  QMenu& menu = host_.presenter->TreeMenu();
  const auto rightPress = [&](const QPoint& at) {
    QTest::mousePress(host_.tree->viewport(), Qt::RightButton, {}, at);
    const bool opened = menu.isVisible();
    menu.hide();
    QTest::mouseRelease(host_.tree->viewport(), Qt::RightButton, {}, at);
    return opened;
  };

  EXPECT_TRUE(rightPress(host_.tree->visualRect(src).center()));
  EXPECT_EQ(host_.tree->selectionModel()->selectedIndexes().size(), 2);
  EXPECT_EQ(host_.presenter->PrimaryFolder(), Tree().NodeAt(docs));

  EXPECT_TRUE(rightPress(host_.tree->visualRect(big).center()));
  EXPECT_EQ(host_.tree->selectionModel()->selectedIndexes(), QModelIndexList{big});
  EXPECT_EQ(host_.presenter->PrimaryFolder(), Tree().NodeAt(big));

  // On the expander toggle: no menu.
  const QRect rect = host_.tree->visualRect(docs);
  EXPECT_FALSE(rightPress(QPoint(rect.left() - host_.tree->indentation() / 2, rect.center().y())));
}

TEST_F(FilesTabPresenterTest, ShowsWhatAFolderListingBrokenOffOrKeptOutsideTheDatabaseHolds) {
  // A workspace of its own: the test rewrites payloads in its manifest.db.
  KovraWorkspace workspace;
  for (const char* name : {"a/x.txt", "b/x.txt", "c/x.txt", "stored/one/x.txt", "stored/y.txt"}) {
    workspace.Write(name, name);
  }
  workspace.Run({"save"});
  const auto rows = host_.store->ListSnapshotsLite(workspace.Str(), "main", {});
  const auto root = host_.store->TryGetSnapshotTreeRoot(workspace.Str(), rows.at(0).Seq);
  ASSERT_TRUE(root);
  std::string storedHash;
  for (const DirEntry& entry : SnapshotTreeReader(host_.store).GetDirEntriesCached(workspace.Str(), root->RootTreeHash, {})) {
    if (entry.Name == "stored") storedHash = entry.TreeHash;
  }
  ASSERT_FALSE(storedHash.empty());
  const std::vector<std::uint8_t> full = *host_.store->TryGetTreePayload(workspace.Str(), root->RootTreeHash);
  const auto setPayload = [&](const std::string& hash, const std::vector<std::uint8_t>& payload) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host_.paths->GetManifestDbPath(workspace.Str()).c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE trees SET payload = ?1 WHERE tree_hash = ?2;", -1, &statement, nullptr), SQLITE_OK);
    // An empty blob, not NULL, as the save leaves for a listing kept in the tree store.
    if (payload.empty()) {
      sqlite3_bind_zeroblob(statement, 1, 0);
    } else {
      sqlite3_bind_blob(statement, 1, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_text(statement, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
    sqlite3_finalize(statement);
    sqlite3_close(db);
  };

  // "stored" lives in the tree store: no sub-folders, and its listing cannot be read.
  setPayload(storedHash, {});
  QSignalSpy shown(host_.presenter.get(), &FilesTabPresenter::SnapshotShown);
  host_.presenter->Update(QString::fromStdString(workspace.Str()), "main", rows.at(0).Seq, "id");
  ASSERT_TRUE(test::WaitForNext(shown));
  const QModelIndex stored = Child(Root(), QStringLiteral("stored"));
  Expand(stored);
  EXPECT_EQ(Tree().rowCount(stored), 0);
  SelectFolders({stored});
  EXPECT_EQ(host_.status->text(), QStringLiteral("(invalid KTREE payload)"));
  EXPECT_TRUE(host_.listStatus->text().isEmpty());
  EXPECT_EQ(List().rowCount(), 0);

  // The root breaks off inside its last entry: the folders before the break are kept, cached.
  setPayload(root->RootTreeHash, std::vector<std::uint8_t>(full.begin(), full.end() - 10));
  SnapshotTreeReader reader(host_.store);
  std::vector<std::string> names;
  for (const DirEntry& entry : reader.GetDirEntriesCached(workspace.Str(), root->RootTreeHash, {})) names.push_back(entry.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(reader.CachedFolderCount(), 1u);
  EXPECT_TRUE(reader.GetDirEntriesCached(workspace.Str(), storedHash, {}).empty());
  EXPECT_EQ(reader.CachedFolderCount(), 1u) << "an unreadable listing is not cached";
}

TEST(SnapshotTreeReaderTest, EmptiesTheFolderCacheWhenItHolds4096FoldersAndOneMoreIsStored) {
  // A manifest.db of empty folder listings only: the reader needs no more of it.
  test::TempDir workspace;
  const KovraGuiPathService paths;
  const std::filesystem::path db = paths.GetManifestDbPath(workspace.Str());
  std::filesystem::create_directories(db.parent_path());
  sqlite3* connection = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &connection), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE trees(tree_hash TEXT PRIMARY KEY, payload BLOB NOT NULL);"
                                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4097) "
                                     "INSERT INTO trees SELECT printf('H%04d', i), X'4B545245450100' FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(connection);

  SnapshotTreeReader reader(std::make_shared<SqliteGuiManifestStore>(paths));
  for (int i = 1; i <= 4096; ++i) {
    reader.GetDirEntriesCached(workspace.Str(), fmt::format("H{:04}", i), {});
  }
  EXPECT_EQ(reader.CachedFolderCount(), 4096u);
  reader.GetDirEntriesCached(workspace.Str(), "H0001", {});
  EXPECT_EQ(reader.CachedFolderCount(), 4096u) << "a hit stores nothing";
  reader.GetDirEntriesCached(workspace.Str(), "H4097", {});
  EXPECT_EQ(reader.CachedFolderCount(), 1u);
}

// The test program runs in English (United States).
TEST(FilesTabPresenterTextsTest, FormatsSizesCountsAndMatchesNamesAsTheListShowsThem) {
  const std::pair<std::int64_t, const char*> sizes[] = {
      {0, "0 B"},           {1023, "1,023 B"},       {1024, "1.0 KB"},  {1536, "1.5 KB"},
      {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},   {-1, "-1"},        {-12345, "-12,345"},
      {std::int64_t{1} << 50, "1.0 PB"}, {std::int64_t{1} << 62, "4096.0 PB"}};
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(FileListEntryView::FormatBytes(bytes), QString(text)) << bytes;

  EXPECT_EQ(FilesTabPresenter::FormatListStatus(true, 0, 0), QStringLiteral("Loading... 0 items"));
  EXPECT_EQ(FilesTabPresenter::FormatListStatus(true, 3, 1500), QStringLiteral("Loading... 3/1,500 items"));
  EXPECT_EQ(FilesTabPresenter::FormatListStatus(false, 1500, 1500), QStringLiteral("1,500 items"));
  EXPECT_EQ(FilesTabPresenter::FormatListStatus(false, 3, 1500), QStringLiteral("3/1,500 items"));

  for (const auto& [path, name] : std::vector<std::pair<QString, QString>>{
           {"", ""}, {"a.txt", "a.txt"}, {"d/e/f.txt", "f.txt"}, {"d/back\\slash", "back\\slash"}}) {
    EXPECT_EQ(FileListEntryView::GetNameFromRelPath(path), name);
  }
  EXPECT_TRUE(FilesTabPresenter::MatchesSearch("xabcx.txt", "ABC"));
  EXPECT_TRUE(FilesTabPresenter::MatchesSearch("ABC.md", " abc "));
  EXPECT_TRUE(FilesTabPresenter::MatchesSearch("other", "   "));
  EXPECT_FALSE(FilesTabPresenter::MatchesSearch("ab.c", "abc"));

  struct Case {
    const char* ancestor;
    const char* path;
    bool caseSensitive;
    bool inside;
  };
  const Case cases[] = {{"", "any/thing", true, true},  {"a", "a/b", true, true},  {"a", "ab", true, false},
                        {"a/", "/a", true, true},       {"A", "a/b", false, true}, {"A", "a/b", true, false},
                        {"a/b", "a", true, false},      {"a\\b", "a/b", true, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(FilesTabPresenter::IsAncestorOrSame(c.ancestor, c.path, c.caseSensitive), c.inside)
        << c.ancestor << " " << c.path;
  }
}

TEST(FilesTabPresenterConstructionTest, NamesTheFirstMissingControl) {
  FilesTabHost host;
  try {
    FilesTabPresenter presenter(host.tabs, host.files, nullptr, host.search, host.list, host.status,
                                host.listStatus, host.store);
    FAIL();
  } catch (const ArgumentNullError& error) {
    EXPECT_EQ(std::string(error.ParamName()), "tree");
  }
}

}  // namespace
}  // namespace kovra::gui
