#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QThreadPool>
#include <QLabel>
#include <QWidget>
#include <filesystem>
#include <stop_token>

#include "core/common/KovraErrors.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/ExportTreeListing.h"
#include "gui/windows/compareexport/WorkingFolderSideCopy.h"
#include "gui/windows/compareexport/WorkingFolderTreeCopy.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ListTree;
using test::TempDir;
using test::WriteFile;
using Tree = std::map<std::string, std::string>;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

const std::string kBom = "\xEF\xBB\xBF";

// An export window stand-in with its progress steps and a working folder and staging folder.
class SideCopyTest : public ::testing::Test {
 protected:
  SideCopyTest() : steps_(&owner_, [this] { cancel_.request_stop(); }), copy_(steps_, Q(ws_)) {
    // The engine makes both side folders before it writes either side.
    fs::create_directory(Right());
  }

  // Every step window opened so far, in order; a completed successful one is closed.
  std::vector<ProgressWindow*> StepWindows() {
    std::vector<ProgressWindow*> windows;
    for (ProgressWindow* window : owner_.findChildren<ProgressWindow*>()) {
      window->FlushForTest(true);
      windows.push_back(window);
    }
    return windows;
  }
  QString OnlyStepLog() {
    const auto windows = StepWindows();
    EXPECT_EQ(windows.size(), 1u);
    return windows.empty() ? QString() : windows.front()->Log();
  }
  // Start the copy, let the UI thread run until it has finished and throw its error.
  void ExportFile(const QString& source, const QString& side, const QString& item) {
    Wait([&](WorkingFolderSideCopy::Finished finished) {
      copy_.ExportWorkspaceFile(source, side, item, cancel_.get_token(), std::move(finished));
    });
  }
  void ExportDirectory(const QString& source, const QString& side, const QString& item, bool skipRepository) {
    Wait([&](WorkingFolderSideCopy::Finished finished) {
      copy_.ExportWorkspaceDirectory(source, side, item, skipRepository, cancel_.get_token(), std::move(finished));
    });
  }
  template <typename Start>
  void Wait(Start start) {
    bool done = false;
    std::exception_ptr error;
    start([&](std::exception_ptr failure) {
      error = failure;
      done = true;
    });
    ASSERT_TRUE(test::Eventually([&] { return done; }));
    if (error) std::rethrow_exception(error);
  }
  fs::path Right() const { return staging_.Path() / "right_workspace"; }

  QWidget owner_;
  std::stop_source cancel_;
  TempDir workspace_;
  const fs::path ws_ = workspace_.Path();
  TempDir staging_;
  CompareExportProgressSteps steps_;
  WorkingFolderSideCopy copy_;
};

TEST_F(SideCopyTest, CopiesTheWholeWorkingFolderLeavingOutTheRepositoryAndLinkTraps) {
  TempDir outside;
  WriteFile(outside / "secret.txt", "outside");
  WriteFile(ws_ / ".kovra/config.json", "{}");
  WriteFile(ws_ / ".KOVRA/x", "x");
  WriteFile(ws_ / "sub/.kovra/y", "y");
  WriteFile(ws_ / "sub/b.txt", "b");
  WriteFile(ws_ / ".hidden", "h");
  WriteFile(ws_ / "a.txt", "a");
  fs::create_directory(ws_ / "empty");
  fs::create_directory_symlink(ws_ / "sub", ws_ / "link-in-dir");
  fs::create_symlink("a.txt", ws_ / "link-in-file");
  fs::create_directory_symlink(outside.Path(), ws_ / "link-out");
  fs::create_symlink(outside / "secret.txt", ws_ / "link-out-file");
  fs::create_symlink("nowhere", ws_ / "dangling");
  fs::create_directory_symlink("..", ws_ / "sub/loop");
  ASSERT_EQ(mkfifo((ws_ / "fifo").c_str(), 0600), 0);

  ExportDirectory(Q(ws_), Q(Right()), QString(), /*skipRepository=*/true);

  EXPECT_FALSE(steps_.HasOpenStep());
  EXPECT_EQ(ListTree(Right()), (Tree{{".hidden", "f:h"},
                                     {"a.txt", "f:a"},
                                     {"dangling", "l:nowhere"},
                                     {"empty", "d"},
                                     {"link-in-dir", "d"},
                                     {"link-in-dir/.kovra", "d"},
                                     {"link-in-dir/.kovra/y", "f:y"},
                                     {"link-in-dir/b.txt", "f:b"},
                                     {"link-in-file", "f:a"},
                                     {"link-out", "l:" + outside.Str()},
                                     {"link-out-file", "l:" + (outside / "secret.txt").string()},
                                     {"sub", "d"},
                                     {"sub/.kovra", "d"},
                                     {"sub/.kovra/y", "f:y"},
                                     {"sub/b.txt", "f:b"}}));
  const QString log = OnlyStepLog();
  EXPECT_EQ(StepWindows().front()->windowTitle(), "Copy right workspace");
  EXPECT_TRUE(log.startsWith(QStringLiteral("Source: ") + Q(ws_) + "\nOutput: " + Q(Right()) +
                             "\nSkipping .kovra at workspace root.\n\n"))
      << log.toStdString();
  EXPECT_EQ(log.count("Skipped .kovra/\n"), 2) << log.toStdString();
  EXPECT_EQ(log.count("Skipped link cycle: "), 2) << log.toStdString();
  EXPECT_TRUE(log.contains("Skipped (not a file or folder): " + Q(ws_ / "fifo"))) << log.toStdString();
  EXPECT_TRUE(log.endsWith("Copied 7 files.\n")) << log.toStdString();
  EXPECT_TRUE(StepWindows().front()->IsFinished());
  EXPECT_FALSE(StepWindows().front()->isVisible());
}

TEST_F(SideCopyTest, CopiesASubfolderWholeAndReportsProgressEveryHundredFiles) {
  WriteFile(ws_ / "big/.kovra/kept", "k");
  for (int i = 0; i < 249; ++i) WriteFile(ws_ / "big" / fmt::format("f{}", i), std::to_string(i));

  ExportDirectory(Q(ws_ / "big"), Q(Right()), "big", /*skipRepository=*/false);

  const auto tree = ListTree(Right() / "big");
  EXPECT_EQ(tree.size(), 251u);
  EXPECT_EQ(tree.at(".kovra/kept"), "f:k");
  EXPECT_EQ(tree.at("f17"), "f:17");
  const QString log = OnlyStepLog();
  EXPECT_FALSE(log.contains("Skipping .kovra")) << log.toStdString();
  // A slow machine adds a line per second between these; every hundredth file always has one.
  EXPECT_TRUE(log.contains("\n  copied 100 files...\n")) << log.toStdString();
  EXPECT_TRUE(log.contains("\n  copied 200 files...\n")) << log.toStdString();
  EXPECT_TRUE(log.endsWith("Copied 250 files.\n")) << log.toStdString();
}

TEST_F(SideCopyTest, CopiesOneFileOrWritesWhatStandsInForIt) {
  TempDir outside;
  WriteFile(outside / "o.txt", "o");
  WriteFile(ws_ / "docs/a.txt", std::string(3 << 20, 'x') + "end");
  fs::create_symlink(outside / "o.txt", ws_ / "out.txt");
  ASSERT_EQ(mkfifo((ws_ / "pipe").c_str(), 0600), 0);
  fs::create_directory(ws_ / "folder");
  struct Case {
    std::string item;
    Tree expected;
    QString lastLine;
  };
  const Case cases[] = {
      {"docs/a.txt", {{"docs", "d"}, {"docs/a.txt", "f:" + std::string(3 << 20, 'x') + "end"}},
       "Copied 1 file.\n"},
      {"gone/b.txt",
       {{"gone", "d"},
        {"gone/b.txt", "f:"},
        {"gone/b.txt.missing.txt", "f:" + kBom + "Missing: " + (ws_ / "gone/b.txt").string() + "\n"}},
       "Missing source file. Placeholder written.\n"},
      {"folder",
       {{"folder", "f:"},
        {"folder.missing.txt", "f:" + kBom + "Missing: " + (ws_ / "folder").string() + "\n"}},
       "Missing source file. Placeholder written.\n"},
      {"pipe", {{"pipe", "f:"}}, "Not a regular file. Written empty.\n"},
      {"out.txt", {{"out.txt", "l:" + (outside / "o.txt").string()}},
       "The source is a link that leads outside the working folder. Written as a link.\n"},
  };
  for (const Case& c : cases) {
    TempDir side;
    ExportFile(Q(ws_ / c.item), Q(side.Path()), QString::fromStdString(c.item));
    EXPECT_EQ(ListTree(side.Path()), c.expected) << c.item;
    const QString log = StepWindows().back()->Log();
    EXPECT_TRUE(log.startsWith("Source: " + Q(ws_ / c.item) + "\nOutput: " + Q(side / c.item) + "\n\n"))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(c.lastLine)) << log.toStdString();
  }
}

TEST_F(SideCopyTest, WritesAFolderPlaceholderForAMissingFolder) {
  ExportDirectory(Q(ws_ / "gone"), Q(Right()), "gone", false);
  EXPECT_EQ(ListTree(Right()),
            (Tree{{"gone", "d"},
                  {"gone/.missing.txt", "f:" + kBom + "Missing: " + (ws_ / "gone").string() + "\n"}}));
  EXPECT_TRUE(OnlyStepLog().endsWith("Missing source directory. Placeholder written.\n"));
}

TEST_F(SideCopyTest, AFailureLeavesTheStepOpenAsFailedAndIsRaisedAsACopyFailure) {
  WriteFile(ws_ / "sub/a.txt", "a");
  // The item's place in the side folder is taken by a file: its folder cannot be made.
  WriteFile(Right() / "sub", "in the way");
  try {
    ExportDirectory(Q(ws_ / "sub"), Q(Right()), "sub", false);
    ADD_FAILURE() << "the copy succeeded";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Workspace copy failed.");
    EXPECT_THROW(std::rethrow_if_nested(error), std::exception);
  }
  EXPECT_FALSE(steps_.HasOpenStep());
  ProgressWindow* window = StepWindows().at(0);
  EXPECT_EQ(window->TitleText()->text(), "Copy failed");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->Log().contains("\nERROR: ")) << window->Log().toStdString();
}

TEST_F(SideCopyTest, CancellationBeforeOrDuringTheCopyEndsTheStepAsCancelled) {
  cancel_.request_stop();
  EXPECT_THROW(ExportFile(Q(ws_ / "a"), Q(Right()), "a"),
               OperationCanceledError);
  EXPECT_TRUE(StepWindows().empty());

  for (int i = 0; i < 300; ++i) WriteFile(ws_ / fmt::format("f{}", i), "x");
  std::stop_source stop;
  QStringList lines;
  WorkingFolderTreeCopy tree(Q(ws_), [&](const QString& line) { lines << line, stop.request_stop(); },
                             stop.get_token());
  EXPECT_THROW(tree.CopyDirectoryRecursive(Q(ws_), Q(Right()), false), OperationCanceledError);
  // Stopped right after the first progress line: nothing copied after the count it reported.
  ASSERT_EQ(lines.size(), 1);
  const QString copied = QString::number(ListTree(Right()).size());
  EXPECT_EQ(lines[0], "  copied " + copied + " files...\n");
  EXPECT_LE(ListTree(Right()).size(), 100u);
}

TEST_F(SideCopyTest, TheCopyRunsBesideTheUiThreadAndNeverReachesStepsThatAreGone) {
  for (int i = 0; i < 300; ++i) WriteFile(ws_ / "many" / fmt::format("f{}", i), "x");
  for (const bool closeEarly : {false, true}) {
    SCOPED_TRACE(closeEarly ? "the window goes during the copy" : "the copy ends");
    TempDir side;
    auto* window = new QWidget();
    std::stop_source stop;
    auto* steps = new CompareExportProgressSteps(window, [&] { stop.request_stop(); });
    int calls = 0;
    WorkingFolderSideCopy(*steps, Q(ws_)).ExportWorkspaceDirectory(
        Q(ws_ / "many"), Q(side.Path()), "many", false, stop.get_token(), [&](std::exception_ptr) { ++calls; });
    // The call only starts the copy: its step is open and its end has not been reported.
    EXPECT_TRUE(steps->HasOpenStep());
    EXPECT_EQ(calls, 0);
    if (closeEarly) {
      stop.request_stop();
      delete window;
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
      EXPECT_EQ(calls, 0);
      continue;
    }
    ASSERT_TRUE(test::Eventually([&] { return calls == 1; }));
    EXPECT_FALSE(steps->HasOpenStep());
    EXPECT_EQ(ListTree(side.Path() / "many").size(), 300u);
    delete window;
  }
}

}  // namespace
}  // namespace kovra::gui
