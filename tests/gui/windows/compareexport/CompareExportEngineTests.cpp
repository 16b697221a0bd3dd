#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandService.h"
#include "gui/windows/compareexport/CompareExportEngine.h"
#include "gui/windows/compareexport/CompareExportFolderNames.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/CompareExportStaging.h"
#include "gui/windows/compareexport/ExportTreeListing.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ListTree;
using test::TempDir;
using test::WriteFile;
using Tree = std::map<std::string, std::string>;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// UTF-8 byte order mark; the placeholder text files are expected to start with these three bytes.
const std::string kBom = "\xEF\xBB\xBF";

// A real workspace with two snapshots (the newest equal to the working folder), the export
// window's runner and progress steps, and the real `kovra` behind the stand-in unless a test
// scripts the stand-in itself.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest()
      : commands_(2000),
        steps_(&owner_, [this] { cancel_.request_stop(); }),
        engine_(commands_, steps_) {
    // The first save holds three files; the second changes docs/a.txt and adds docs/new.txt. So @1
    // gives "old a" and lacks docs/new.txt, while @0 equals the working folder until a test writes
    // more files.
    ws_.Write("docs/a.txt", "old a\n");
    ws_.Write("docs/sub/b.txt", "b\n");
    ws_.Write("top.txt", "top\n");
    ws_.Run({"save", "-m", "first"});
    ws_.Write("docs/a.txt", "new a\n");
    ws_.Write("docs/new.txt", "added\n");
    ws_.Run({"save", "-m", "second"});
    // Tests need the full id, because it is part of the right folder's name and of the logged
    // command line.
    newestId_ = QString::fromStdString(
        ws_.Query((ws_.Path() / ".kovra/store/manifests/manifest.db").string(),
                  "SELECT snapshot_id FROM snapshots ORDER BY seq DESC LIMIT 1;")
            .at(0));
    fake_.PassThrough();
  }

  // Builds a job whose left side is the older snapshot and whose right side is the working folder
  // or the newest snapshot. The folder names are stored in the job, so tests read them back from
  // there: left_main_1 and either right_workspace or right_main_ followed by the id. Tests change
  // single fields afterwards to reach the odd cases.
  CompareExportJob Job(const QString& relative, bool isDirectory, bool targetIsWorkspace) const {
    CompareExportJob job;
    job.WorkspaceRoot = Q(ws_.Path());
    job.IsDirectory = isDirectory;
    job.RelativePath = relative;
    job.LeftSpace = "main";
    job.LeftSnapshotId = "@1";
    job.LeftFilePath = "(cas)";
    job.RightFilePath = Q(ws_.Path() / relative.toStdString());
    job.WorkingFilePath = job.RightFilePath;
    job.TargetIsWorkspace = targetIsWorkspace;
    job.TargetSpace = targetIsWorkspace ? "-" : "main";
    job.TargetSnapshot = targetIsWorkspace ? "-" : newestId_;
    job.LeftFolderName = CompareExportFolderNames::BuildCompareFolderName("left", "snapshot", "main", "1");
    job.RightFolderName =
        targetIsWorkspace ? QStringLiteral("right_workspace")
                          : CompareExportFolderNames::BuildCompareFolderName("right", "snapshot", "main", newestId_);
    return job;
  }

  // Starts the export, lets the UI thread run until it has finished and throws its error.
  void Export(const CompareExportJob& job, const QString& staging) {
    bool done = false;
    std::exception_ptr error;
    engine_.Export(job, staging, cancel_.get_token(), [&](std::exception_ptr failure) {
      error = failure;
      done = true;
    });
    ASSERT_TRUE(test::Eventually([&] { return done; }));
    // Rethrown here and not in the callback, so that the exception does not pass through the event
    // loop and tests can catch it by its type. A null pointer means success.
    if (error) std::rethrow_exception(error);
  }

  // The export into `destination` as the run does it: staging, export, promotion.
  void ExportInto(const CompareExportJob& job, const fs::path& destination) {
    // Staging lies inside the destination and promotion comes last: an error thrown by Export
    // skips it, so no half-made side appears under its final name.
    const QString staging = CompareExportStaging::CreateStagingFolder(Q(destination));
    Export(job, staging);
    CompareExportStaging::PromoteStagingFolder(staging, Q(destination), cancel_.get_token());
  }

  // What `kovra extract` itself writes for the selection, into a fresh folder.
  fs::path DirectExtract(const std::string& selector, const std::vector<std::string>& selection) {
    // direct_ owns the folder, so the returned path stays usable until the fixture goes. An empty
    // selection adds no arguments and extracts the whole snapshot.
    direct_.push_back(std::make_unique<TempDir>());
    const fs::path out = direct_.back()->Path() / "out";
    std::vector<std::string> args{"extract", "--space", "main", "--output", out.string(), selector};
    args.insert(args.end(), selection.begin(), selection.end());
    ws_.Run(args);
    return out;
  }

  static void ExpectSameTrees(const fs::path& a, const fs::path& b) {
    // diff -r exits with 0 only if both trees hold the same names and file contents; a file
    // present on one side alone gives 1.
    const test::ProcessResult diff = test::RunProcess({"/usr/bin/diff", "-r", a.string(), b.string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.out << diff.err;
  }

  // Finished step windows remain children of owner_, so this list also counts the steps that are
  // over, and back() is the latest one. Each window is flushed first, so that its log is up to
  // date when a test reads it.
  std::vector<ProgressWindow*> StepWindows() {
    std::vector<ProgressWindow*> windows;
    for (ProgressWindow* window : owner_.findChildren<ProgressWindow*>()) {
      window->FlushForTest(true);
      windows.push_back(window);
    }
    return windows;
  }

  // Presses Cancel in the step window titled `title` once `ready` holds, from the UI thread's
  // loop that the export runs in.
  void CancelStepWhen(const QString& title, std::function<bool()> ready) {
    // A timer with interval 0 fires whenever the event loop has no other events waiting, so the
    // condition is polled while Export waits. The timer stops right after the click, so Cancel is
    // pressed once.
    auto* timer = new QTimer(&owner_);
    QObject::connect(timer, &QTimer::timeout, timer, [this, timer, title, ready] {
      ProgressWindow* step = steps_.Current();
      // ready() is evaluated last, so it may use steps_.Current() without a null check, and an
      // earlier step with another title is left alone.
      if (step && step->windowTitle() == title && ready()) {
        step->CancelButton()->click();
        timer->stop();
      }
    });
    timer->start(0);
  }

  // Members are built in this order and destroyed in reverse: owner_ must exist before steps_,
  // which takes its address, and commands_ and steps_ before engine_, which is given both.
  test::KovraWorkspace ws_;
  test::FakeKovra fake_;
  QString newestId_;
  QWidget owner_;
  // A stopped source cannot be reset, so a test that cancels more than once assigns a new one. The
  // steps' callback reads this member at click time and Export takes a token per call, so both
  // follow the replacement.
  std::stop_source cancel_;
  CommandService commands_;
  CompareExportProgressSteps steps_;
  CompareExportEngine engine_;
  TempDir destination_;
  std::vector<std::unique_ptr<TempDir>> direct_;
};

TEST_F(EngineTest, ExportsMatchWhatExtractWritesForFilesFoldersAndTheRoot) {
  struct Case {
    QString relative;
    bool isDirectory;
    std::vector<std::string> selection;
  };
  const Case cases[] = {
      {"docs/a.txt", false, {"--file", "docs/a.txt"}},
      {"docs", true, {"--dir", "docs/"}},
      {"", true, {}},
  };
  for (const Case& c : cases) {
    for (const bool toWorkspace : {true, false}) {
      SCOPED_TRACE(c.relative.toStdString() + (toWorkspace ? " against the working folder" : " against a snapshot"));
      TempDir destination;
      const CompareExportJob job = Job(c.relative, c.isDirectory, toWorkspace);
      ExportInto(job, destination.Path());

      std::vector<std::string> names;
      for (const auto& entry : fs::directory_iterator(destination.Path())) {
        names.push_back(entry.path().filename().string());
      }
      // directory_iterator gives no fixed order, hence the sort; "left" comes before "right". The
      // exact match also shows that no staging folder remains.
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names, (std::vector<std::string>{job.LeftFolderName.toStdString(),
                                                 job.RightFolderName.toStdString()}));
      ExpectSameTrees(destination / job.LeftFolderName.toStdString(), DirectExtract("@1", c.selection));
      // The newest snapshot equals the working folder, so both targets match its extraction.
      ExpectSameTrees(destination / job.RightFolderName.toStdString(),
                      DirectExtract(toWorkspace ? "@0" : newestId_.toStdString(), c.selection));
    }
  }
  const auto windows = StepWindows();
  // 3 selections x 2 targets x 2 sides make 12 steps. The working-folder target runs first, so
  // windows 0 and 1 belong to docs/a.txt against the working folder, 2 and 3 to docs/a.txt against
  // the snapshot.
  ASSERT_EQ(windows.size(), 12u);
  EXPECT_EQ(windows[0]->windowTitle(), "Extract left snapshot");
  EXPECT_EQ(windows[1]->windowTitle(), "Copy right workspace");
  EXPECT_EQ(windows[3]->windowTitle(), "Extract right snapshot");
  for (ProgressWindow* window : windows) EXPECT_FALSE(window->isVisible());
  const QString right = windows[3]->Log();
  EXPECT_TRUE(right.startsWith("Working folder: " + Q(ws_.Path()) + "\nOutput folder : ")) << right.toStdString();
  EXPECT_TRUE(right.contains(" main --output ")) << right.toStdString();
  EXPECT_TRUE(right.contains(" " + newestId_ + " --file docs/a.txt\n\n")) << right.toStdString();
  EXPECT_TRUE(right.contains("OutputRoot  : ")) << right.toStdString();
}

// A missing file becomes an empty file of the same name with a .missing.txt beside it that gives
// the reason; a missing folder is created and holds .missing.txt. In the listings "d" marks a
// folder and "f:" precedes a file's content.
TEST_F(EngineTest, WritesPlaceholdersForItemsTheSidesCannotProvide) {
  {
    SCOPED_TRACE("a file and a folder the older snapshot does not hold");
    TempDir destination;
    ExportInto(Job("docs/new.txt", false, false), destination.Path());
    // Written after both saves, so neither snapshot holds it and both sides get a folder
    // placeholder.
    ws_.Write("fresh/x.txt", "x");
    ExportInto(Job("fresh", true, false), destination_.Path());
    EXPECT_EQ(ListTree(destination / "left_main_1"),
              (Tree{{"docs", "d"},
                    {"docs/new.txt", "f:"},
                    {"docs/new.txt.missing.txt", "f:" + kBom + "Missing in snapshot: main @1 docs/new.txt\n"}}));
    EXPECT_EQ(ListTree(destination_ / "left_main_1"),
              (Tree{{"fresh", "d"}, {"fresh/.missing.txt", "f:" + kBom + "Missing in snapshot: main @1 fresh\n"}}));
    EXPECT_EQ(ListTree(destination_.Path() / ("right_main_" + newestId_.toStdString())),
              (Tree{{"fresh", "d"},
                    {"fresh/.missing.txt",
                     "f:" + kBom + "Missing in snapshot: main " + newestId_.toStdString() + " fresh\n"}}));
  }
  {
    SCOPED_TRACE("a file without a relative path and a left side without a snapshot");
    TempDir destination;
    CompareExportJob job = Job("", false, false);
    // With an empty relative path, the placeholders on both sides take their name from the last
    // part of this path.
    job.RightFilePath = "/somewhere/named.txt";
    // A blank id counts as no snapshot. The left side lacks the relative path as well, yet its
    // reason names the snapshot, so that lack takes precedence.
    job.LeftSnapshotId = " ";
    job.LeftFolderName = "left_main_snapshot";
    const int stepsBefore = static_cast<int>(StepWindows().size());
    ExportInto(job, destination.Path());
    EXPECT_EQ(ListTree(destination / "left_main_snapshot"),
              (Tree{{"named.txt", "f:"},
                    {"named.txt.missing.txt", "f:" + kBom + "Missing snapshot metadata for extract.\n"}}));
    EXPECT_EQ(ListTree(destination.Path() / job.RightFolderName.toStdString()),
              (Tree{{"named.txt", "f:"},
                    {"named.txt.missing.txt", "f:" + kBom + "Missing relative path for extract.\n"}}));
    // Neither side had anything to extract, so no step window was opened.
    EXPECT_EQ(static_cast<int>(StepWindows().size()), stepsBefore);
  }
}

TEST_F(EngineTest, ReportsAnUnselectedTargetAndFailedExtractionsAfterTheirStep) {
  CompareExportJob job = Job("docs/a.txt", false, false);
  job.TargetSnapshot.clear();
  const QString staging = CompareExportStaging::CreateStagingFolder(Q(destination_.Path()));
  try {
    Export(job, staging);
    ADD_FAILURE() << "an export without a target snapshot succeeded";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Target snapshot is not selected.");
  }
  // The missing target is reported only after the left side was exported: its file is already in
  // staging, and its step window has finished and hidden.
  EXPECT_EQ(ListTree(fs::path(staging.toStdString()) / "left_main_1").at("docs/a.txt"), "f:old a\n");
  ASSERT_EQ(StepWindows().size(), 1u);
  EXPECT_FALSE(StepWindows()[0]->isVisible());

  test::FakeKovra locked;
  locked.SetStderr("Error: The repository is locked by another process.\n");
  locked.SetExit(3);
  TempDir other;
  const QString second = CompareExportStaging::CreateStagingFolder(Q(other.Path()));
  try {
    Export(Job("docs/a.txt", false, true), second);
    ADD_FAILURE() << "a failed extraction was taken for a success";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Snapshot extract failed.");
  }
  EXPECT_EQ(locked.Runs(), 1);
  ProgressWindow* failed = StepWindows().back();
  EXPECT_EQ(failed->TitleText()->text(), "Extract failed (exit code 3)");
  EXPECT_TRUE(failed->isVisible());
  EXPECT_TRUE(failed->Log().contains("locked by another process")) << failed->Log().toStdString();
  EXPECT_TRUE(failed->Log().endsWith("\nCommand failed. Exit code: 3\n")) << failed->Log().toStdString();
  // One window is the left step of the first export, the other this failed one. The failure ended
  // the export before the copy of the right side opened a step.
  EXPECT_EQ(StepWindows().size(), 2u);

  // A run that cannot start at all (its working folder is gone) fails its step as an error of
  // the extraction, with the cause nested.
  CompareExportJob gone = Job("docs/a.txt", false, true);
  gone.WorkspaceRoot = Q(ws_.Path() / "gone");
  TempDir third;
  try {
    Export(gone, CompareExportStaging::CreateStagingFolder(Q(third.Path())));
    ADD_FAILURE() << "an extraction that could not start was taken for a success";
  } catch (const InvalidOperationError& error) {
    EXPECT_STREQ(error.what(), "Snapshot extract failed.");
    // rethrow_if_nested returns normally when nothing is nested, so this check fails if the cause
    // gets lost.
    EXPECT_THROW(std::rethrow_if_nested(error), std::exception);
  }
  ASSERT_EQ(StepWindows().size(), 3u);
  EXPECT_EQ(StepWindows().back()->TitleText()->text(), "Extract error");
  EXPECT_TRUE(StepWindows().back()->Log().contains("\nERROR: ")) << StepWindows().back()->Log().toStdString();
}

TEST_F(EngineTest, CancellingAnyStepEndsTheExportWithItsStepShownCancelled) {
  {
    SCOPED_TRACE("the left extraction");
    test::FakeKovra waiting;
    waiting.WaitForStdin();
    waiting.SetExit(130);
    // Waiting for the first run makes the cancel reach a process that has started, not one still
    // to be launched.
    CancelStepWhen("Extract left snapshot", [&] { return waiting.Runs() == 1; });
    const QString staging = CompareExportStaging::CreateStagingFolder(Q(destination_.Path()));
    EXPECT_THROW(Export(Job("docs", true, false), staging),
                 OperationCanceledError);
    // The process is told to stop by a line on its standard input. The run count stays at 1, so
    // the right extraction was not started after the cancel.
    EXPECT_EQ(waiting.Stdin(1), "cancel\n");
    EXPECT_EQ(waiting.Runs(), 1);
    ProgressWindow* step = StepWindows().back();
    EXPECT_EQ(step->TitleText()->text(), "Canceled");
    EXPECT_TRUE(step->Log().endsWith("\nCommand canceled.\n")) << step->Log().toStdString();
  }
  {
    SCOPED_TRACE("the right extraction");
    cancel_ = std::stop_source();
    test::FakeKovra waiting;
    waiting.WaitForStdin();
    waiting.SetExit(130);
    CancelStepWhen("Extract right snapshot", [&] { return waiting.Runs() == 1; });
    TempDir destination;
    const QString staging = CompareExportStaging::CreateStagingFolder(Q(destination.Path()));
    // A left side without a snapshot gets its placeholder without a run.
    CompareExportJob job = Job("docs", true, false);
    job.LeftSnapshotId.clear();
    EXPECT_THROW(Export(job, staging), OperationCanceledError);
    EXPECT_EQ(waiting.Runs(), 1);
    EXPECT_EQ(waiting.Stdin(1), "cancel\n");
    EXPECT_EQ(StepWindows().back()->TitleText()->text(), "Canceled");
  }
  {
    SCOPED_TRACE("the working-folder copy");
    cancel_ = std::stop_source();
    // 3000 files make the copy long enough to be caught midway: the click comes once the log
    // reports 100 files, and staging must then hold fewer than 3000 entries below many.
    for (int i = 0; i < 3000; ++i) ws_.Write("many/f" + std::to_string(i), "x");
    CancelStepWhen("Copy right workspace",
                   [&] { return steps_.Current()->Log().contains("  copied 100 files..."); });
    TempDir destination;
    const QString staging = CompareExportStaging::CreateStagingFolder(Q(destination.Path()));
    EXPECT_THROW(Export(Job("many", true, true), staging),
                 OperationCanceledError);
    ProgressWindow* step = StepWindows().back();
    EXPECT_EQ(step->windowTitle(), "Copy right workspace");
    EXPECT_EQ(step->TitleText()->text(), "Canceled");
    EXPECT_LT(ListTree(fs::path(staging.toStdString()) / "right_workspace/many").size(), 3000u);
  }
}

}  // namespace
}  // namespace kovra::gui
