#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "gui/common/UserDataFolders.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/shell/launch/CompareExportCoordinator.h"
#include "gui/shell/launch/DiffCoordinator.h"
#include "gui/shell/launch/TextDiffCoordinator.h"
#include "gui/shell/launch/FilesTabComparisonLauncher.h"
#include "gui/windows/treediff/DiffWindow.h"
#include "gui/kit/filestab/FileListModel.h"
#include "gui/kit/filestab/FilesTabHost.h"
#include "gui/kit/filestab/ManifestTreeModel.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/SignalWait.h"
#include "gui/support/WindowCloser.h"
#include "gui/windows/textdiff/TextDiffWindow.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Launcher = void (*)(QWidget *, const QString &, const QString &,
                          const QString &, const QString &, bool,
                          const CompareStatusCallback &);

QString Read(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll())
                                        : QStringLiteral("<missing>");
}

// Where the text launcher makes its cache folders: below the per-user local
// data folder, or the configuration folder when that is missing.
QString CacheParent() {
  const QString data = QString::fromStdString(UserDataFolders::LocalData());
  const QString base = QFileInfo(data).isDir()
                           ? data
                           : QString::fromStdString(UserDataFolders::Config());
  return base + QStringLiteral("/kovra/textdiffcache");
}

// The text launcher's cache folders now (deleted windows gone first).
QStringList CacheEntries() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return QDir(CacheParent())
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The snapshot @0 of "main" holds a.txt "one", back\slash.txt, docs/d.md,
// src/s.c and lib/l.h; the working folder holds a.txt "two" and the rest
// unchanged.
class WorkingCopyCompareLaunchersTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    workspace_ = new test::KovraWorkspace();
    workspace_->Write("a.txt", "one\n");
    workspace_->Write("back\\slash.txt", "bs\n");
    workspace_->Write("docs/d.md", "d\n");
    workspace_->Write("src/s.c", "s\n");
    workspace_->Write("lib/l.h", "l\n");
    workspace_->Run({"save", "-m", "one"});
    workspace_->Write("a.txt", "two\n");
  }
  static void TearDownTestSuite() { delete workspace_; }

  WorkingCopyCompareLaunchersTest() {
    kovra_.PassThrough();
    owner_.show();
  }

  static QString Root() { return QString::fromStdString(workspace_->Str()); }
  // Runs `launch` on the owner, recording the status texts.
  void Launch(Launcher launch, const QString &root, const QString &space,
              const QString &id, const QString &path, bool isFolder,
              QWidget *owner) {
    statuses_.clear();
    launch(owner, root, space, id, path, isFolder,
           [this](const QString &text) { statuses_ << text; });
  }

  static inline test::KovraWorkspace *workspace_ = nullptr;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  QWidget owner_;
  QStringList statuses_;
};

TEST_F(WorkingCopyCompareLaunchersTest,
       RefusesWhatItCannotCompareWithOneInformationMessage) {
  const QString gone = Root() + QStringLiteral("-deleted");
  struct Case {
    Launcher launch;
    QString title, root, space, id, path;
    bool isFolder;
    QString message;
  };
  const Launcher diff = &DiffCoordinator::CompareSnapshotVsWorkingCopy;
  const Launcher text = &TextDiffCoordinator::CompareSnapshotVsWorkingCopy;
  const Launcher exportTo =
      &CompareExportCoordinator::CompareSnapshotVsWorkingCopy;
  const QString noFolder =
      QStringLiteral("Working folder is not set or does not exist.");
  const QString noSnapshot = QStringLiteral("Snapshot is not selected.");
  const QString outside =
      QStringLiteral("Invalid relative path (outside workspace).");
  const Case cases[] = {
      {text, "Compare Text", gone, "main", "@0", "docs", true,
       "Text diff supports files only."},
      {diff, "Diff", gone, "main", "@0", "a.txt", false, noFolder},
      {text, "Compare Text", gone, "main", "@0", "a.txt", false, noFolder},
      {exportTo, "Compare Export", gone, "main", "@0", "docs", true, noFolder},
      {diff, "Diff", "  ", "main", "@0", "a.txt", false, noFolder},
      {diff, "Diff", Root(), " ", "@0", "a.txt", false, noSnapshot},
      {exportTo, "Compare Export", Root(), "main", "", "a.txt", false,
       noSnapshot},
      {text, "Compare Text", Root(), "main", "@0", "../outside.txt", false,
       outside},
      {diff, "Diff", Root(), "main", "@0", "docs/../../x", true, outside},
      {exportTo, "Compare Export", Root(), "main", "@0", "..", true, outside},
  };
  for (const Case &c : cases) {
    driver_.Messages.clear();
    Launch(c.launch, c.root, c.space, c.id, c.path, c.isFolder, &owner_);
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.path.toStdString();
    EXPECT_EQ(driver_.Messages[0].Title, c.title);
    EXPECT_EQ(driver_.Messages[0].Message, c.message)
        << c.title.toStdString() << " " << c.path.toStdString();
    EXPECT_EQ(driver_.Messages[0].Details, QString());
    EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Info);
    EXPECT_EQ(statuses_, QStringList{QString()});
    // Without an owning window nothing is shown.
    driver_.Messages.clear();
    Launch(c.launch, c.root, c.space, c.id, c.path, c.isFolder, nullptr);
    EXPECT_TRUE(driver_.Messages.empty());
  }
  EXPECT_EQ(kovra_.Runs(), 0);
  EXPECT_EQ(CacheEntries(), QStringList());
}

TEST_F(WorkingCopyCompareLaunchersTest,
       BuildsTheRequestOfAPathAgainstTheWorkingFolder) {
  struct Case {
    QString path;
    bool isFolder;
    std::optional<qint64> size;
  };
  const Case cases[] = {
      {"a.txt", false, 4},
      {"docs", true, std::nullopt},
      {"missing.txt", false, std::nullopt},
      {"", true, std::nullopt},
      {"back\\slash.txt", false, 3},
  };
  for (const Case &c : cases) {
    QString refusal;
    const auto target = WorkingCopyCompareTarget::TryCheck(
        " " + Root() + " ", " main ", " @0 ", c.path, refusal);
    ASSERT_TRUE(target.has_value()) << refusal.toStdString();
    const QString working = c.path.isEmpty() ? Root() : Root() + "/" + c.path;
    EXPECT_EQ(target->WorkingPath, working);

    DiffRequest diff;
    diff.WorkspaceRoot = Root();
    diff.RelativePath = c.path;
    diff.IsDirectory = c.isFolder;
    diff.Left = {"snapshot", {}, c.path, "main", "@0", std::nullopt};
    diff.Right = {"workspace", working, c.path, {}, {}, c.size};
    EXPECT_EQ(DiffCoordinator::BuildRequest(*target, c.isFolder), diff)
        << c.path.toStdString();

    CompareExportRequest exported;
    exported.WorkspaceRoot = Root();
    exported.IsDirectory = c.isFolder;
    exported.Left = {"(cas)", c.path, "main", "@0", false, std::nullopt};
    exported.Right = {working, c.path, {}, {}, false, c.size};
    EXPECT_EQ(CompareExportCoordinator::BuildRequest(*target, c.isFolder),
              exported)
        << c.path.toStdString();
  }
}

TEST_F(WorkingCopyCompareLaunchersTest,
       TextLauncherComparesAnExtractedCopyAndRemovesItsCacheOnClose) {
  struct Case {
    QString path;
    QString left, right;
    bool extracted;
  };
  const Case cases[] = {
      {"a.txt", "one\n", "two\n", true},
      {"/back\\slash.txt", "bs\n", "bs\n", true},
      {"missing.txt", "<missing>", "<missing>", false},
  };
  for (const Case &c : cases) {
    QStringList cacheWhileOpen;
    QFile::Permissions cacheMode;
    auto closer =
        test::WindowCloser::OfType<TextDiffWindow>([&](TextDiffWindow &window) {
          const TextDiffRequest &request = window.CurrentRequest();
          EXPECT_EQ(Read(request.Left.FilePath), c.left)
              << c.path.toStdString();
          EXPECT_EQ(Read(request.Right.FilePath), c.right)
              << c.path.toStdString();
          EXPECT_EQ(request.Left.IsExtracted, c.extracted);
          EXPECT_EQ(request.Left.RelativePath, c.path);
          EXPECT_EQ(window.parentWidget(), &owner_);
          cacheWhileOpen = CacheEntries();
          if (!cacheWhileOpen.isEmpty()) {
            cacheMode = QFileInfo(CacheParent() + "/" + cacheWhileOpen[0])
                            .permissions();
          }
        });
    Launch(&TextDiffCoordinator::CompareSnapshotVsWorkingCopy, Root(), "main",
           "@0", c.path, false, &owner_);
    EXPECT_TRUE(test::Eventually([&] { return closer.Closed(); }))
        << c.path.toStdString();
    EXPECT_TRUE(driver_.Messages.empty())
        << driver_.Messages.front().Message.toStdString();
    ASSERT_EQ(cacheWhileOpen.size(), 1);
    EXPECT_EQ(cacheMode, QFile::ReadOwner | QFile::WriteOwner |
                             QFile::ExeOwner | QFile::ReadUser |
                             QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(statuses_, (QStringList{"Extracting (snapshot -> cache)…", ""}));
    EXPECT_TRUE(test::Eventually([&] { return CacheEntries().isEmpty(); }));
  }
}

TEST_F(WorkingCopyCompareLaunchersTest,
       WindowsWithoutAnOwnerOpenAtOnceAndStillClean) {
  Launch(&TextDiffCoordinator::CompareSnapshotVsWorkingCopy, Root(), "main",
         "@0", "a.txt", false, nullptr);
  Launch(&CompareExportCoordinator::CompareSnapshotVsWorkingCopy, Root(),
         "main", "@0", "docs", true, nullptr);
  Launch(&DiffCoordinator::CompareSnapshotVsWorkingCopy, Root(), "main", "@0",
         "docs", true, nullptr);
  QList<QPointer<QWidget>> opened;
  const auto collect = [&] {
    opened.clear();
    for (QWidget *top : QApplication::topLevelWidgets()) {
      if (top->isVisible() && (qobject_cast<TextDiffWindow *>(top) ||
                               qobject_cast<CompareExportWindow *>(top) ||
                               qobject_cast<DiffWindow *>(top))) {
        EXPECT_EQ(top->parentWidget(), nullptr);
        opened << top;
      }
    }
    return opened.size() == 3;
  };
  // The text comparison opens once its copy is extracted.
  ASSERT_TRUE(test::Eventually(collect));
  EXPECT_EQ(CacheEntries().size(), 1);
  for (const auto &window : opened)
    window->close();
  EXPECT_EQ(CacheEntries(), QStringList());
  for (const auto &window : opened)
    EXPECT_TRUE(window.isNull());
}

TEST_F(WorkingCopyCompareLaunchersTest,
       TextLauncherReportsAFailedExtractionAndRemovesItsCache) {
  test::FakeKovra failing;
  const std::string output =
      "Error: " + std::string(12000, 'a') + std::string(12000, 'z') + "\n";
  failing.SetStderr(output);
  failing.SetExit(2);
  Launch(&TextDiffCoordinator::CompareSnapshotVsWorkingCopy, Root(), "main",
         "@0", "a.txt", false, &owner_);
  ASSERT_TRUE(test::Eventually([&] { return !driver_.Messages.empty(); }));
  ASSERT_EQ(driver_.Messages.size(), 1u);
  const auto &seen = driver_.Messages[0];
  EXPECT_EQ(seen.Title, "Compare Text");
  EXPECT_EQ(seen.Icon, MessageWindowIcon::Error);
  const QString head = QStringLiteral("extract failed (exit code 2).\n\n");
  ASSERT_TRUE(seen.Message.startsWith(head))
      << seen.Message.left(80).toStdString();
  EXPECT_TRUE(seen.Message.contains("Error: aaa"));
  EXPECT_TRUE(seen.Message.contains("...(truncated)..."));
  EXPECT_LE(seen.Message.size() - head.size(),
            TextDiffCoordinator::kMessageOutputLimit + 40);
  EXPECT_TRUE(seen.Message.contains("zzz"));
  EXPECT_TRUE(seen.Details.contains("Error: aaa"));
  EXPECT_LE(seen.Details.size(), TextDiffCoordinator::kDetailsOutputLimit + 40);
  EXPECT_GT(seen.Details.size(), TextDiffCoordinator::kDetailsOutputLimit - 40);
  EXPECT_EQ(failing.Argv(1),
            (QStringList{"extract", "--space", "main", "--output",
                         failing.Argv(1)[4], "@0", "--file", "a.txt"}));
  EXPECT_EQ(failing.Cwd(1), Root());
  EXPECT_EQ(statuses_.last(), QString());
  EXPECT_TRUE(test::Eventually([&] { return CacheEntries().isEmpty(); }));
}

// The Files tab's comparison items, served by FilesTabComparisonLauncher, start the launchers on
// the loaded snapshot.
class FilesTabComparisonTest : public WorkingCopyCompareLaunchersTest {
protected:
  void SetUp() override {
    const auto rows =
        host_.store->ListSnapshotsLite(workspace_->Str(), "main", {});
    ASSERT_EQ(rows.size(), 1u);
    QObject::connect(host_.presenter.get(), &FilesTabPresenter::ComparisonRequested,
                     &FilesTabComparisonLauncher::Launch);
    QSignalSpy shown(host_.presenter.get(), &FilesTabPresenter::SnapshotShown);
    host_.presenter->Update(Root(), QStringLiteral("main"), rows[0].Seq,
                            QString::fromStdString(rows[0].SnapshotId));
    ASSERT_TRUE(test::WaitForNext(shown));
  }
  ManifestTreeModel &Tree() { return host_.presenter->TreeModel(); }
  QModelIndex Folder(const QString &name) {
    const QModelIndex root = Tree().index(0, 0);
    if (name.isEmpty())
      return root;
    for (int row = 0; row < Tree().rowCount(root); ++row) {
      if (Tree().index(row, 0, root).data().toString() == name)
        return Tree().index(row, 0, root);
    }
    ADD_FAILURE() << "no folder " << name.toStdString();
    return {};
  }
  void SelectFolders(const QStringList &names) {
    QSignalSpy listed(host_.presenter.get(), &FilesTabPresenter::ListShown);
    host_.tree->selectionModel()->setCurrentIndex(
        Folder(names.first()), QItemSelectionModel::ClearAndSelect);
    for (const QString &name : names.mid(1))
      host_.tree->selectionModel()->select(Folder(name),
                                           QItemSelectionModel::Select);
    if (listed.isEmpty()) {
      ASSERT_TRUE(test::WaitForNext(listed));
    }
  }
  void SelectFiles(const QStringList &names) {
    host_.list->selectionModel()->clear();
    FileListModel &list = host_.presenter->ListModel();
    for (int row = 0; row < list.rowCount(); ++row) {
      if (names.contains(list.index(row).data().toString())) {
        host_.list->selectionModel()->select(list.index(row),
                                             QItemSelectionModel::Select);
      }
    }
  }
  static QAction *Item(QMenu &menu, const QString &text) {
    for (QAction *action : menu.actions()) {
      if (action->text() == text)
        return action;
    }
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
  }

  test::FilesTabHost host_;
};

TEST_F(FilesTabComparisonTest, TreeItemsCompareTheFirstSelectedFolder) {
  SelectFolders({"src", "docs", "lib"});
  QString prefix;
  {
    auto diff = test::WindowCloser::OfType<DiffWindow>([&](DiffWindow &window) {
      prefix =
          window.findChild<QLineEdit *>(QStringLiteral("PrefixBox"))->text();
    });
    Item(host_.presenter->TreeMenu(), "Diff...")->trigger();
    EXPECT_TRUE(test::Eventually([&] { return diff.Closed(); }));
  }
  EXPECT_EQ(prefix, "src/");

  CompareExportSide left, right;
  {
    auto exported = test::WindowCloser::OfType<CompareExportWindow>(
        [&](CompareExportWindow &window) {
          left = window.GetCurrentLeftSide();
          right = window.GetCurrentRightSide();
        });
    Item(host_.presenter->TreeMenu(), "Compare Export...")->trigger();
    EXPECT_TRUE(test::Eventually([&] { return exported.Closed(); }));
  }
  EXPECT_EQ(left.RelativePath, "src");
  EXPECT_EQ(left.Space, "main");
  EXPECT_EQ(right.FilePath, Root() + "/src");
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(FilesTabComparisonTest, ListItemsCompareOneFileAndRefuseSeveral) {
  SelectFolders({""});
  SelectFiles({"a.txt"});
  host_.listStatus->setText("3 items");
  QString leftText;
  {
    auto text =
        test::WindowCloser::OfType<TextDiffWindow>([&](TextDiffWindow &window) {
          leftText = Read(window.CurrentRequest().Left.FilePath);
        });
    Item(host_.presenter->ListMenu(), "Compare Text...")->trigger();
    EXPECT_TRUE(test::Eventually([&] { return text.Closed(); }));
  }
  EXPECT_EQ(leftText, "one\n");
  EXPECT_EQ(host_.listStatus->text(), QString());
  EXPECT_TRUE(test::Eventually([&] { return CacheEntries().isEmpty(); }));

  QString prefix;
  {
    auto diff = test::WindowCloser::OfType<DiffWindow>([&](DiffWindow &window) {
      prefix =
          window.findChild<QLineEdit *>(QStringLiteral("PrefixBox"))->text();
    });
    Item(host_.presenter->ListMenu(), "Diff...")->trigger();
    EXPECT_TRUE(test::Eventually([&] { return diff.Closed(); }));
  }
  EXPECT_EQ(prefix, "a.txt");

  bool isFolder = true;
  {
    auto exported = test::WindowCloser::OfType<CompareExportWindow>(
        [&](CompareExportWindow &window) {
          isFolder = window.GetCurrentRightSide().SizeBytes == std::nullopt;
        });
    Item(host_.presenter->ListMenu(), "Compare Export...")->trigger();
    EXPECT_TRUE(test::Eventually([&] { return exported.Closed(); }));
  }
  EXPECT_FALSE(isFolder);
  EXPECT_TRUE(driver_.Messages.empty());

  SelectFiles({"a.txt", "back\\slash.txt"});
  Item(host_.presenter->ListMenu(), "Compare Export...")->trigger();
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Compare Export");
  EXPECT_EQ(
      driver_.Messages[0].Message,
      "Select one file to export for comparison (snapshot vs working copy).");
}

} // namespace
} // namespace kovra::gui
