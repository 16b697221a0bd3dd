#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/shell/launch/DiffCompareLauncher.h"
#include "gui/windows/treediff/DiffResultFilterModel.h"
#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/WindowCloser.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

QString Read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

// Sets TMPDIR for its lifetime, so a test sees the scratch folders the launches make.
class ScopedTempFolder {
 public:
  ScopedTempFolder() : had_(qEnvironmentVariableIsSet("TMPDIR")), saved_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QByteArray::fromStdString(dir_.Str()));
  }
  ~ScopedTempFolder() {
    if (had_) {
      qputenv("TMPDIR", saved_);
    } else {
      qunsetenv("TMPDIR");
    }
  }
  // The launches' scratch folders there now.
  QStringList Entries() const {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return QDir(QString::fromStdString(dir_.Str()))
        .entryList({QStringLiteral("kovra-gui-diff-compare-*")}, QDir::AllEntries | QDir::Hidden);
  }

 private:
  test::TempDir dir_;
  bool had_;
  QByteArray saved_;
};

// main: @1 holds a.txt "one", docs/d.md and gone.txt; @0 holds a.txt "two", docs/d.md and
// new.txt. The working folder holds a.txt "three".
class DiffCompareLauncherTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    workspace_ = new test::KovraWorkspace();
    workspace_->Write("a.txt", "one\n");
    workspace_->Write("docs/d.md", "d\n");
    workspace_->Write("gone.txt", "g\n");
    workspace_->Run({"save", "-m", "one"});
    workspace_->Write("a.txt", "two\n");
    workspace_->Write("new.txt", "n\n");
    std::filesystem::remove(workspace_->Path() / "gone.txt");
    workspace_->Run({"save", "-m", "two"});
    workspace_->Write("a.txt", "three\n");
  }
  static void TearDownTestSuite() { delete workspace_; }

  DiffCompareLauncherTest() {
    kovra_.PassThrough();
    owner_ = new QWidget();
    owner_->show();
  }
  ~DiffCompareLauncherTest() override { delete owner_; }

  static QString Root() { return QString::fromStdString(workspace_->Str()); }
  // The request of `kovra diff` between @1 and `right` ("@0" or ".").
  static DiffResultWindowRequest Request(const QString& right, const QString& prefix = "null") {
    QString error;
    const QString json = QStringLiteral(R"({"space": "main", "left": "@1", "right": "%1", "prefix": %2})")
                             .arg(right, prefix == "null" ? prefix : "\"" + prefix + "\"");
    auto request = DiffResultParser::TryBuildWindowRequest(Root(), "kovra diff", json, error);
    EXPECT_TRUE(request.has_value()) << error.toStdString();
    return request.value_or(DiffResultWindowRequest{});
  }

  static inline test::KovraWorkspace* workspace_ = nullptr;
  ScopedTempFolder tmp_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  QWidget* owner_;
};

TEST_F(DiffCompareLauncherTest, OpensTheTextComparisonOfARowAndRemovesItsCopiesOnClose) {
  struct Case {
    QString right;
    DiffResultSection section;
    QString row;
    QString prefix;
    QString left, rightText;
    bool rightIsSnapshot;
  };
  const Case cases[] = {
      {"@0", DiffResultSection::Changed, "a.txt", "null", "one\n", "two\n", true},
      {".", DiffResultSection::Changed, "a.txt", "null", "one\n", "three\n", false},
      {"@0", DiffResultSection::RightOnly, "new.txt", "null", "<missing>", "n\n", true},
      {".", DiffResultSection::LeftOnly, "gone.txt", "null", "g\n", "<missing>", false},
      {"@0", DiffResultSection::Changed, "d.md", "docs", "d\n", "d\n", true},
  };
  for (const Case& c : cases) {
    QStringList scratchWhileOpen;
    auto closer = test::WindowCloser::OfType<TextDiffWindow>([&](TextDiffWindow& window) {
      const TextDiffRequest& request = window.CurrentRequest();
      EXPECT_EQ(Read(request.Left.FilePath), c.left) << c.row.toStdString();
      EXPECT_EQ(Read(request.Right.FilePath), c.rightText) << c.row.toStdString();
      EXPECT_EQ(request.RightIsSnapshot, c.rightIsSnapshot);
      ASSERT_TRUE(request.WorkspaceSide.has_value());
      EXPECT_EQ(request.WorkspaceSide->FilePath, Root() + "/" + request.Left.RelativePath);
      scratchWhileOpen = tmp_.Entries();
    });
    DiffCompareLauncher::OpenCore(owner_, Request(c.right, c.prefix), c.section, c.row, true);
    EXPECT_TRUE(test::Eventually([&] { return closer.Closed(); })) << c.row.toStdString();
    ASSERT_EQ(scratchWhileOpen.size(), 1) << c.row.toStdString();
    EXPECT_TRUE(test::Eventually([&] { return tmp_.Entries().isEmpty(); })) << c.row.toStdString();
    EXPECT_TRUE(driver_.Messages.empty()) << driver_.Messages.front().Message.toStdString();
  }
}

TEST_F(DiffCompareLauncherTest, OpensTheExportOfFilesAndFolders) {
  for (const QString& row : {QString("a.txt"), QString("docs"), QString("docs/")}) {
    bool isDirectory = false;
    auto closer = test::WindowCloser::OfType<CompareExportWindow>([&](CompareExportWindow& window) {
      isDirectory = window.GetCurrentLeftSide().SizeBytes == std::nullopt;
      EXPECT_EQ(window.GetCurrentLeftSide().Space, "main");
      EXPECT_TRUE(window.GetCurrentLeftSide().IsExtracted);
    });
    DiffCompareLauncher::OpenCore(owner_, Request("@0"), DiffResultSection::Changed, row, false);
    EXPECT_TRUE(test::Eventually([&] { return closer.Closed(); })) << row.toStdString();
    EXPECT_EQ(isDirectory, row != "a.txt") << row.toStdString();
    EXPECT_TRUE(test::Eventually([&] { return tmp_.Entries().isEmpty(); }));
  }
}

TEST_F(DiffCompareLauncherTest, ReportsEveryProblemInOneMessageAndLeavesNoCopies) {
  struct Case {
    bool passThrough;
    DiffResultWindowRequest request;
    QString row;
    bool textMode;
    QString title, message, details;
    MessageWindowIcon icon;
  };
  DiffResultWindowRequest escaping = Request(".");
  DiffResultWindowRequest incomplete = Request("@0");
  incomplete.Right.SnapshotSelector = " ";
  const Case cases[] = {
      {true, Request("@0"), "docs", true, "Compare Text", "Text diff supports files only.", "docs", MessageWindowIcon::Info},
      {true, Request("@0"), "docs/", true, "Compare Text", "Text diff supports files only.", "docs/", MessageWindowIcon::Info},
      {true, escaping, "../outside.txt", false, "Compare Export", "Invalid relative path (outside workspace).",
       "Invalid relative path (outside workspace).", MessageWindowIcon::Error},
      {true, incomplete, "a.txt", true, "Compare Text", "Snapshot compare target is incomplete.",
       "Snapshot compare target is incomplete.", MessageWindowIcon::Error},
      {false, Request("@0"), "a.txt", true, "Compare Text", "", "", MessageWindowIcon::Error},
  };
  for (const Case& c : cases) {
    test::FakeKovra failing;
    if (c.passThrough) {
      failing.PassThrough();
    } else {
      failing.SetStderr("Error: the store is gone.\n");
      failing.SetExit(1);
    }
    driver_.Messages.clear();
    DiffCompareLauncher::OpenCore(owner_, c.request, DiffResultSection::Changed, c.row, c.textMode);
    ASSERT_TRUE(test::Eventually([&] { return !driver_.Messages.empty(); })) << c.row.toStdString();
    ASSERT_EQ(driver_.Messages.size(), 1u) << c.row.toStdString();
    const auto& seen = driver_.Messages.front();
    EXPECT_EQ(seen.Title, c.title);
    EXPECT_EQ(seen.Icon, c.icon);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(seen.Message.startsWith("Failed to materialize snapshot compare target.\n\nSpace: main\nSelector: @1\n"
                                          "Path: a.txt\n\n"))
          << seen.Message.toStdString();
      EXPECT_TRUE(seen.Message.contains("Error: the store is gone."));
    } else {
      EXPECT_EQ(seen.Message, c.message) << c.row.toStdString();
      EXPECT_EQ(seen.Details, c.details);
    }
    EXPECT_TRUE(test::Eventually([&] { return tmp_.Entries().isEmpty(); })) << c.row.toStdString();
  }
}

TEST_F(DiffCompareLauncherTest, DropsTheLaunchOfAnOwnerThatClosedMeanwhile) {
  QTimer::singleShot(0, [this] {
    delete owner_;
    owner_ = nullptr;
  });
  auto closer = test::WindowCloser::OfType<TextDiffWindow>([](TextDiffWindow&) {});
  DiffCompareLauncher::OpenCore(owner_, Request("@0"), DiffResultSection::Changed, "a.txt", true);
  ASSERT_TRUE(test::Eventually([&] { return owner_ == nullptr; }));
  // The owner took the extraction with it: its copies go, and nothing opens or speaks.
  EXPECT_TRUE(test::Eventually([&] { return tmp_.Entries().isEmpty(); }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(closer.Closed());
  EXPECT_TRUE(driver_.Messages.empty());
}

TEST_F(DiffCompareLauncherTest, TheResultWindowsRowMenuStartsTheLaunch) {
  QString error;
  const auto request = DiffResultParser::TryBuildWindowRequest(
      Root(), "kovra diff", R"({"space": "main", "left": "@1", "right": "@0", "changed": ["a.txt"]})", error);
  ASSERT_TRUE(request.has_value()) << error.toStdString();
  DiffResultWindow results(*request, owner_);
  DiffCompareLauncher::Serve(results);
  results.show();
  QString leftText;
  QWidget* parent = nullptr;
  auto closer = test::WindowCloser::OfType<TextDiffWindow>([&](TextDiffWindow& window) {
    leftText = Read(window.CurrentRequest().Left.FilePath);
    parent = window.parentWidget();
  });
  // The list holds the changed header, then the path.
  const QModelIndex row = results.Rows().index(1, 0);
  ASSERT_EQ(row.data().toString(), "a.txt");
  std::unique_ptr<QMenu> menu(results.BuildRowMenu(row, &results));
  menu->actions().at(0)->trigger();
  EXPECT_TRUE(test::Eventually([&] { return closer.Closed(); }));
  EXPECT_EQ(leftText, "one\n");
  EXPECT_EQ(parent, &results);
  EXPECT_TRUE(test::Eventually([&] { return tmp_.Entries().isEmpty(); }));
}


// A diff may name the newer snapshot first: the text comparison of a row still shows the older
// side on the left, so the line the newer one added counts as inserted, whichever side the diff
// named first.
TEST(DiffRowTextOrderTest, TheNewerSidesAddedLineIsInsertedWhicheverSideTheDiffNamedFirst) {
  test::KovraWorkspace workspace;
  workspace.Write("log.txt", "first\n");
  workspace.Run({"save", "-m", "older"});
  workspace.Write("log.txt", "first\nadded\n");
  workspace.Run({"save", "-m", "newer"});
  test::FakeKovra kovra;
  kovra.PassThrough();
  test::DialogDriver driver;
  QWidget owner;
  owner.show();
  const QString root = QString::fromStdString(workspace.Str());
  for (const auto& [left, right] : {std::pair{"@1", "@0"}, std::pair{"@0", "@1"}}) {
    SCOPED_TRACE(std::string(left) + " against " + right);
    QString error;
    const auto request = DiffResultParser::TryBuildWindowRequest(
        root, "kovra diff",
        QStringLiteral(R"({"space": "main", "left": "%1", "right": "%2", "prefix": null})").arg(left, right), error);
    ASSERT_TRUE(request.has_value()) << error.toStdString();
    QString inserted;
    QString deleted;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<TextDiffWindow*>(widget);
        if (window == nullptr || !window->isVisible() || !window->HasLoaded() || window->IsLoading()) continue;
        inserted = window->findChild<QLabel*>("InsertedBadgeText")->text();
        deleted = window->findChild<QLabel*>("DeletedBadgeText")->text();
        window->close();
      }
    });
    look.start(10);
    DiffCompareLauncher::OpenCore(&owner, *request, DiffResultSection::Changed, "log.txt", true);
    ASSERT_TRUE(test::Eventually([&] { return !inserted.isEmpty(); }));
    EXPECT_EQ(inserted, "Inserted: 1");
    EXPECT_EQ(deleted, "Deleted: 0");
    EXPECT_TRUE(driver.Messages.empty());
  }
}

}  // namespace
}  // namespace kovra::gui
