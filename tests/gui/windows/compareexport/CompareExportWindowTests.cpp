#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "core/common/KovraErrors.h"
#include "gui/windows/compareexport/CompareExportProgressSteps.h"
#include "gui/windows/compareexport/CompareExportTexts.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/windows/compareexport/ExportTreeListing.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/BackgroundReads.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/KovraWorkspace.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using test::ListTree;
using test::TempDir;
using test::WriteFile;
using R = MessageWindowResult;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// What the Files tab's launcher hands the window for one path of snapshot @1 against the
// working folder.
CompareExportRequest RequestFor(const QString& workspace, const QString& relative, bool isDirectory) {
  CompareExportRequest request;
  request.WorkspaceRoot = workspace;
  request.IsDirectory = isDirectory;
  request.Left = {CompareExportSide::kNotMaterialized, relative, "main", "@1", false, std::nullopt};
  request.Right = {workspace + (relative.isEmpty() ? QString() : "/" + relative), relative, {}, {}, false,
                   std::nullopt};
  if (!isDirectory) {
    const QFileInfo file(request.Right.FilePath);
    if (file.isFile()) request.Right.SizeBytes = file.size();
  }
  return request;
}

TEST(CompareExportTextsTest, FormatsSizesAndPaths) {
  struct Case {
    qint64 bytes;
    QString text;
  };
  const Case cases[] = {{-5, "-5"},          {0, "0 B"},          {1023, "1,023 B"},
                        {1024, "1 KB"},       {1536, "1.5 KB"},    {1048575, "1024 KB"},
                        {1048576, "1 MB"},    {5368709120, "5 GB"}, {1099511627776 * 3 / 2, "1.5 TB"}};
  for (const Case& c : cases) EXPECT_EQ(CompareExportTexts::FormatBytes(c.bytes), c.text) << c.bytes;
  EXPECT_EQ(CompareExportTexts::SizeText(std::nullopt), "");
  EXPECT_EQ(CompareExportTexts::SizeText(2048), "Size: 2 KB");
  EXPECT_EQ(CompareExportTexts::FormatRelativePathForDisplay("  /docs/a.txt "), "docs/a.txt");
  EXPECT_EQ(CompareExportTexts::FormatRelativePathForDisplay(" "), "( root )");
  EXPECT_EQ(CompareExportTexts::FormatRelativePathForDisplay("back\\slash"), "back\\slash");
  EXPECT_EQ(CompareExportTexts::GetHeaderDisplayName("( root )", "/w"), "( root )");
  EXPECT_EQ(CompareExportTexts::GetHeaderDisplayName("docs/a.txt", "/w/x"), "a.txt");
  EXPECT_EQ(CompareExportTexts::GetPathToolTipText("docs/a.txt", "(cas)"), "docs/a.txt");
  EXPECT_EQ(CompareExportTexts::GetPathToolTipText("docs/a.txt", "/w/docs/a.txt"), "/w/docs/a.txt");
}

// The window over a real workspace with two snapshots whose newest equals the working folder;
// the stand-in `kovra` hands runs to the real one unless a test scripts it.
class CompareExportWindowTest : public ::testing::Test {
 protected:
  CompareExportWindowTest() {
    ws_.Write("docs/a.txt", "old a\n");
    ws_.Write("top.txt", "top\n");
    ws_.Run({"save", "-m", "first"});
    ws_.Write("docs/a.txt", "new a, longer\n");
    ws_.Run({"save", "-m", "second"});
    fake_.PassThrough();
  }

  std::unique_ptr<CompareExportWindow> Open(const CompareExportRequest& request) {
    auto window = std::make_unique<CompareExportWindow>(
        request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition(),
        [this](QWidget*, const QString& title) -> std::optional<QString> {
          pickerTitle_ = title;
          return picked_;
        });
    window->show();
    return window;
  }

  static QString Validation(const CompareExportWindow& window) {
    return window.DestinationValidationText()->text();
  }

  test::KovraWorkspace ws_;
  test::FakeKovra fake_;
  test::FakeOpener opener_;
  TempDir destination_;
  std::optional<QString> picked_;
  QString pickerTitle_;
};

TEST_F(CompareExportWindowTest, ShowsTheRequestAndTheExportPlan) {
  CompareExportRequest request = RequestFor(Q(ws_.Path()), "docs/a.txt", false);
  request.Left.SizeBytes = 1536;
  auto window = Open(request);
  EXPECT_EQ(window->windowTitle(), "Compare Export");
  EXPECT_EQ(window->width(), 860);
  EXPECT_EQ(window->HeaderText()->text(), "a.txt");
  EXPECT_EQ(window->SnapshotSpaceCombo()->currentText(), "main");
  EXPECT_EQ(window->SnapshotIdCombo()->currentText(), "1");
  EXPECT_EQ(window->SnapshotFileText()->text(), "docs/a.txt");
  EXPECT_EQ(window->SnapshotSizeText()->text(), "Size: 1.5 KB");
  EXPECT_EQ(window->WorkspaceSizeText()->text(), "Size: 14 B");
  EXPECT_TRUE(window->SnapshotFileText()->toolTip().contains("docs/a.txt"));
  EXPECT_TRUE(window->CompareTargetCombo()->isEnabled());
  EXPECT_EQ(window->CompareTargetCombo()->currentText(), "workspace");
  EXPECT_EQ(window->TargetSpaceCombo()->currentText(), "-");
  EXPECT_EQ(window->FooterText()->text(), "Export for external compare");
  EXPECT_EQ(Validation(*window), "Choose an empty folder.");
  EXPECT_FALSE(window->ExportButton()->isEnabled());
  EXPECT_FALSE(window->Banner()->isVisible());
  EXPECT_FALSE(window->ExportPlanFrame()->isVisible());
  EXPECT_TRUE(window->LeftMenuActions().at(0)->isEnabled());
  EXPECT_FALSE(window->RightMenuActions().at(0)->isEnabled());
  EXPECT_EQ(window->ExportPlanText()->text(),
            "Destination: \nRelative: docs/a.txt\n\nLayout:\n  left_main_1/  (snapshot)\n"
            "  right_workspace/ (workspace)\n\nFolders:\n  left_main_1/docs/a.txt\n"
            "  right_workspace/docs/a.txt\n");
  QTest::mouseClick(window->ExportPlanButton(), Qt::LeftButton);
  EXPECT_TRUE(window->ExportPlanFrame()->isVisible());

  window->CompareTargetCombo()->setCurrentIndex(1);

  test::SettleBackgroundReads();
  EXPECT_EQ(window->FooterText()->text(), "Snapshot <-> Snapshot");
  EXPECT_EQ(window->TargetSpaceCombo()->currentText(), "main");
  // Switched from the working folder, the target starts on the left side's own snapshot.
  const QString newest = window->TargetSnapshotCombo()->itemText(0);
  EXPECT_EQ(window->TargetSnapshotCombo()->count(), 2);
  EXPECT_EQ(window->WorkspaceSizeText()->text(), "Size: (will extract on export)");
  EXPECT_TRUE(window->RightMenuActions().at(1)->isEnabled());
  window->TargetSnapshotCombo()->setCurrentIndex(0);
  EXPECT_TRUE(window->ExportPlanText()->text().contains("  right_main_" + newest + "/ (snapshot)\n"));

  auto root = Open(RequestFor(Q(ws_.Path()), "", true));
  EXPECT_EQ(root->HeaderText()->text(), "( root )");
  EXPECT_EQ(root->SnapshotSizeText()->text(), "");
  EXPECT_TRUE(root->ExportPlanText()->text().contains("Relative: (root)\n"));
  EXPECT_TRUE(root->ExportPlanText()->text().endsWith("Folders:\n  left_main_1/\n  right_workspace/\n"));
  EXPECT_FALSE(root->LeftMenuActions().at(0)->isEnabled());

  CompareExportRequest detached = RequestFor(QString(), "docs", true);
  auto noWorkspace = Open(detached);
  EXPECT_FALSE(noWorkspace->CompareTargetCombo()->isEnabled());
  EXPECT_EQ(noWorkspace->CompareTargetCombo()->currentText(), "workspace");
  EXPECT_FALSE(noWorkspace->LeftMenuActions().at(1)->isEnabled());

  CompareExportRequest missingPath = request;
  missingPath.Right.FilePath = QString();
  EXPECT_THROW((CompareExportWindow{missingPath, GuiCompositionRoot::CreateSnapshotCompareWindowComposition()}), ArgumentNullError);
}

// Both snapshot sides follow one rule: the size their request knows, else that the export will
// extract them; a target snapshot that no side of the request names is always extracted.
TEST_F(CompareExportWindowTest, ShowsBothSnapshotSidesSizesByTheSameRule) {
  QStringList ids;
  {
    auto probe = Open(RequestFor(Q(ws_.Path()), "docs/a.txt", false));
    probe->CompareTargetCombo()->setCurrentIndex(1);
    test::SettleBackgroundReads();
    for (int i = 0; i < probe->TargetSnapshotCombo()->count(); ++i) ids << probe->TargetSnapshotCombo()->itemText(i);
  }
  ASSERT_EQ(ids.size(), 2);
  const QString kWill = "Size: (will extract on export)";
  // What the diff row launcher hands over for two snapshots: both copies materialised, sized.
  CompareExportRequest row = RequestFor(Q(ws_.Path()), "docs/a.txt", false);
  row.Left = {Q(destination_.Path() / "l"), "docs/a.txt", "main", ids[1], true, 6};
  row.Right = {Q(destination_.Path() / "r"), "docs/a.txt", "main", ids[0], true, 14};
  row.WorkspaceSide = RequestFor(Q(ws_.Path()), "docs/a.txt", false).Right;
  row.RightIsSnapshot = true;
  struct Case {
    const char* name;
    CompareExportRequest request;
    int targetSnapshot;  // the row to pick in the target box after switching to a snapshot; -1 keeps it
    QString left;
    QString right;
  };
  const Case cases[] = {
      {"Files tab, switched to the left's own space", RequestFor(Q(ws_.Path()), "docs/a.txt", false), -1, kWill,
       kWill},
      {"Files tab, the other snapshot", RequestFor(Q(ws_.Path()), "docs/a.txt", false), 1, kWill, kWill},
      {"diff row of two snapshots", row, -1, "Size: 6 B", "Size: 14 B"},
      {"diff row, target moved to the left's snapshot", row, 1, "Size: 6 B", "Size: 6 B"},
      {"folder", RequestFor(Q(ws_.Path()), "docs", true), -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto window = Open(c.request);
    if (window->CompareTargetCombo()->currentIndex() != 1) window->CompareTargetCombo()->setCurrentIndex(1);
    test::SettleBackgroundReads();
    if (c.targetSnapshot >= 0) window->TargetSnapshotCombo()->setCurrentIndex(c.targetSnapshot);
    EXPECT_EQ(window->SnapshotSizeText()->text(), c.left);
    EXPECT_EQ(window->WorkspaceSizeText()->text(), c.right);
  }
}

TEST_F(CompareExportWindowTest, AcceptsOnlyAnEmptyFolderOutsideTheWorkingFolderResolved) {
  auto window = Open(RequestFor(Q(ws_.Path()), "docs/a.txt", false));
  TempDir links;
  fs::create_directory(ws_.Path() / "inside");
  fs::create_directory_symlink(ws_.Path() / "inside", links / "into-workspace");
  fs::create_directory_symlink(ws_.Path(), links / "workspace-itself");
  WriteFile(links / "hidden/.only", "");
  fs::create_directory(links / "empty");
  fs::create_directory(ws_.Path().string() + "2");
  TempDir cwd;
  fs::create_directory(cwd / "here");
  const fs::path saved = fs::current_path();
  fs::current_path(cwd.Path());
  struct Case {
    QString text;
    QString message;
  };
  const Case cases[] = {
      {"", "Choose an empty folder."},
      {"   ", "Choose an empty folder."},
      {Q(links / "missing"), "Folder does not exist."},
      {Q(links / "hidden"), "Folder must be empty."},
      {Q(ws_.Path()), "Folder must be empty."},
      {Q(ws_.Path() / "inside"), "Destination must be outside the workspace."},
      {Q(links / "into-workspace"), "Destination must be outside the workspace."},
      {Q(ws_.Path()) + "/inside/../inside", "Destination must be outside the workspace."},
      {Q(ws_.Path()) + "2", "OK."},
      {Q(links / "empty"), "OK."},
      {"here", "OK."},
  };
  for (const Case& c : cases) {
    window->DestinationPathBox()->setText(c.text);
    EXPECT_EQ(Validation(*window), c.message) << c.text.toStdString();
    EXPECT_EQ(window->ExportButton()->isEnabled(), c.message == "OK.") << c.text.toStdString();
  }
  EXPECT_TRUE(window->ExportPlanText()->text().startsWith("Destination: here\n"));
  fs::current_path(saved);
  fs::remove_all(ws_.Path().string() + "2");

  picked_ = Q(links / "empty");
  QTest::mouseClick(window->ChooseFolderButton(), Qt::LeftButton);
  EXPECT_EQ(pickerTitle_, "Choose an empty destination folder (outside workspace)");
  EXPECT_EQ(window->DestinationPathBox()->text(), Q(links / "empty"));
  EXPECT_EQ(Validation(*window), "OK.");

  // A snapshot target without a snapshot to export keeps Export off.
  TempDir emptyWorkspace;
  test::RunKovra({"init"}, {emptyWorkspace.Path()});
  auto noSnapshots = Open(RequestFor(Q(emptyWorkspace.Path()), "a.txt", false));
  noSnapshots->DestinationPathBox()->setText(Q(links / "empty"));
  EXPECT_TRUE(noSnapshots->ExportButton()->isEnabled());
  noSnapshots->CompareTargetCombo()->setCurrentIndex(1);
  test::SettleBackgroundReads();
  EXPECT_EQ(noSnapshots->TargetSnapshotCombo()->count(), 0);
  EXPECT_EQ(Validation(*noSnapshots), "Target snapshot is not selected.");
  EXPECT_FALSE(noSnapshots->ExportButton()->isEnabled());
}

TEST_F(CompareExportWindowTest, ExportsBothSidesIntoTheFolderOpensItAndSaysSo) {
  test::DialogDriver driver;
  auto window = Open(RequestFor(Q(ws_.Path()), "docs", true));
  window->CompareTargetCombo()->setCurrentIndex(1);
  test::SettleBackgroundReads();
  window->TargetSnapshotCombo()->setCurrentIndex(0);
  const QString newest = window->TargetSnapshotCombo()->currentText();
  window->DestinationPathBox()->setText(Q(destination_.Path()));
  QSignalSpy exported(window.get(), &CompareExportWindow::Exported);
  QTest::mouseClick(window->ExportButton(), Qt::LeftButton);
  ASSERT_TRUE(test::Eventually([&] { return !window->IsRunning(); }));

  ASSERT_EQ(exported.count(), 1);
  EXPECT_EQ(ListTree(destination_.Path()),
            (std::map<std::string, std::string>{
                {"left_main_1", "d"},
                {"left_main_1/docs", "d"},
                {"left_main_1/docs/a.txt", "f:old a\n"},
                {"right_main_" + newest.toStdString(), "d"},
                {"right_main_" + newest.toStdString() + "/docs", "d"},
                {"right_main_" + newest.toStdString() + "/docs/a.txt", "f:new a, longer\n"}}));
  EXPECT_EQ(opener_.Opened(), destination_.Str() + "\n");
  // A finished export is reported as one, naming the folder; the full folder keeps Export off.
  const QString exportedTo = "Exported to " + Q(destination_.Path()) + ".";
  ASSERT_EQ(driver.Messages.size(), 1u);
  EXPECT_EQ(driver.Messages[0].Title, "Compare export completed");
  EXPECT_EQ(driver.Messages[0].Message, exportedTo);
  EXPECT_EQ(driver.Messages[0].Icon, MessageWindowIcon::Info);
  EXPECT_EQ(driver.Messages[0].Details,
            "Left:\nleft_main_1\n\nRight:\nright_main_" + newest);
  EXPECT_EQ(Validation(*window), exportedTo);
  EXPECT_FALSE(window->ExportButton()->isEnabled());
  EXPECT_EQ(window->CancelButton()->text(), "Close");
  // Another folder is checked as usual.
  TempDir next;
  window->DestinationPathBox()->setText(Q(next.Path()));
  EXPECT_EQ(Validation(*window), "OK.");
  EXPECT_TRUE(window->ExportButton()->isEnabled());
}

TEST_F(CompareExportWindowTest, AsksBeforeARootExportAndShowsFailuresOutsideSteps) {
  test::DialogDriver driver;
  auto root = Open(RequestFor(Q(ws_.Path()), "", true));
  root->DestinationPathBox()->setText(Q(destination_.Path()));
  driver.Answer(R::No);
  QTest::mouseClick(root->ExportButton(), Qt::LeftButton);
  ASSERT_TRUE(test::Eventually([&] { return !root->IsRunning(); }));
  ASSERT_EQ(driver.Messages.size(), 1u);
  EXPECT_EQ(driver.Messages[0].Title, "Export entire project?");
  EXPECT_EQ(driver.Messages[0].Message,
            "This exports the project root. It may take a long time for large projects.");
  EXPECT_EQ(driver.Messages[0].Details,
            "Destination:\n" + Q(destination_.Path()) + "\n\nTarget:\nSnapshot <-> Workspace");
  EXPECT_EQ(driver.Messages[0].DefaultResult, R::No);
  EXPECT_TRUE(ListTree(destination_.Path()).empty());
  EXPECT_EQ(Validation(*root), "OK.");

  driver.Answer(R::Yes);
  QTest::mouseClick(root->ExportButton(), Qt::LeftButton);
  ASSERT_TRUE(test::Eventually([&] { return !root->IsRunning(); }));
  const auto tree = ListTree(destination_.Path());
  EXPECT_EQ(tree.at("right_workspace/docs/a.txt"), "f:new a, longer\n");
  EXPECT_EQ(tree.at("left_main_1/top.txt"), "f:top\n");
  EXPECT_EQ(tree.count("right_workspace/.kovra"), 0u);

  // A path that would leave its side folder is refused before anything is written; the
  // refusal has no step window, so the export window says it.
  TempDir other;
  auto escaping = Open(RequestFor(Q(ws_.Path()), "docs/../../x", false));
  escaping->DestinationPathBox()->setText(Q(other.Path()));
  const size_t before = driver.Messages.size();
  QTest::mouseClick(escaping->ExportButton(), Qt::LeftButton);
  ASSERT_TRUE(test::Eventually([&] { return !escaping->IsRunning(); }));
  ASSERT_EQ(driver.Messages.size(), before + 1);
  EXPECT_EQ(driver.Messages.back().Title, "Compare Export");
  EXPECT_EQ(driver.Messages.back().Icon, MessageWindowIcon::Error);
  EXPECT_TRUE(ListTree(other.Path()).empty());
  EXPECT_EQ(Validation(*escaping), "OK.");
}

TEST_F(CompareExportWindowTest, CancellingOrClosingDuringAStepLeavesTheFolderEmpty) {
  test::FakeKovra waiting;
  waiting.WaitForStdin();
  waiting.SetExit(130);
  for (const bool byClosing : {false, true}) {
    SCOPED_TRACE(byClosing ? "closing the window" : "pressing Cancel");
    auto window = Open(RequestFor(Q(ws_.Path()), "docs/a.txt", false));
    window->DestinationPathBox()->setText(Q(destination_.Path()));
    const int runs = waiting.Runs();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (waiting.Runs() == runs + 1 && window->Steps().HasOpenStep()) {
        poll.stop();
        EXPECT_EQ(window->CancelButton()->text(), "Cancel");
        EXPECT_FALSE(window->ExportButton()->isEnabled());
        if (byClosing) {
          window->close();
        } else {
          QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
          // Until the step has stopped, nothing offers to cancel again, and its window says so.
          EXPECT_FALSE(window->CancelButton()->isEnabled());
          ProgressWindow* step = window->Steps().Current();
          ASSERT_NE(step, nullptr);
          EXPECT_EQ(step->TitleText()->text(), "Cancelling…");
          EXPECT_FALSE(step->CancelButton()->isEnabled());
        }
      }
    });
    poll.start(0);
    QTest::mouseClick(window->ExportButton(), Qt::LeftButton);
    ASSERT_TRUE(test::Eventually([&] { return !window->IsRunning(); }));

    EXPECT_EQ(waiting.Stdin(runs + 1), "cancel\n");
    EXPECT_TRUE(ListTree(destination_.Path()).empty());
    const auto steps = window->findChildren<ProgressWindow*>();
    ASSERT_EQ(steps.size(), 1);
    EXPECT_EQ(steps[0]->TitleText()->text(), "Canceled");
    EXPECT_EQ(window->CancelButton()->text(), "Close");
    EXPECT_TRUE(window->CancelButton()->isEnabled());
    EXPECT_EQ(Validation(*window), "OK.");
    EXPECT_EQ(window->ExportButton()->isEnabled(), true);
  }
}

TEST_F(CompareExportWindowTest, EnterExportsOnlyWhileExportIsOn) {
  test::FakeKovra waiting;
  waiting.WaitForStdin();
  waiting.SetExit(130);
  auto window = Open(RequestFor(Q(ws_.Path()), "docs/a.txt", false));
  QLineEdit* destination = window->DestinationPathBox();
  destination->setFocus(Qt::OtherFocusReason);
  ASSERT_FALSE(window->ExportButton()->isEnabled());
  QTest::keyClick(destination, Qt::Key_Return);
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->IsRunning());
  EXPECT_EQ(waiting.Runs(), 0);

  destination->setText(Q(destination_.Path()));
  ASSERT_TRUE(window->ExportButton()->isEnabled());
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (waiting.Runs() == 1 && window->Steps().HasOpenStep()) {
      poll.stop();
      QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
    }
  });
  poll.start(0);
  QTest::keyClick(destination, Qt::Key_Return);
  ASSERT_TRUE(test::Eventually([&] { return waiting.Runs() == 1 && !window->IsRunning(); }));
  EXPECT_EQ(waiting.Stdin(1), "cancel\n");
}

TEST_F(CompareExportWindowTest, CancelInTheCopyStepWindowRemovesWhatTheLeftStepWrote) {
  for (int i = 0; i < 3000; ++i) ws_.Write("many/f" + std::to_string(i), "x");
  auto window = Open(RequestFor(Q(ws_.Path()), "many", true));
  window->DestinationPathBox()->setText(Q(destination_.Path()));
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    ProgressWindow* step = window->Steps().Current();
    if (step && step->windowTitle() == "Copy right workspace" &&
        step->Log().contains("  copied 100 files...")) {
      poll.stop();
      QTest::mouseClick(step->CancelButton(), Qt::LeftButton);
    }
  });
  poll.start(0);
  QTest::mouseClick(window->ExportButton(), Qt::LeftButton);
  ASSERT_TRUE(test::Eventually([&] { return !window->IsRunning(); }));

  EXPECT_TRUE(ListTree(destination_.Path()).empty());
  const auto steps = window->findChildren<ProgressWindow*>();
  ASSERT_EQ(steps.size(), 2);
  EXPECT_EQ(steps[0]->windowTitle(), "Extract left snapshot");
  EXPECT_FALSE(steps[0]->isVisible());
  EXPECT_EQ(steps[1]->TitleText()->text(), "Canceled");
  EXPECT_EQ(Validation(*window), "OK.");
  EXPECT_TRUE(window->ExportButton()->isEnabled());
}

TEST_F(CompareExportWindowTest, RestoringASideClosesTheWindowOnlyAfterASuccess) {
  test::FakeKovra scripted;
  test::DialogDriver driver;
  auto window = Open(RequestFor(Q(ws_.Path()), "docs/a.txt", false));
  driver.Answer(R::No);
  window->LeftMenuActions().at(0)->trigger();
  EXPECT_EQ(scripted.Runs(), 0);
  EXPECT_TRUE(window->isVisible());

  driver.Answer(R::Yes);
  window->LeftMenuActions().at(0)->trigger();
  // The restore runs on; the window closes when it has succeeded.
  ASSERT_TRUE(test::Eventually([&] { return !window->isVisible(); }));
  ASSERT_EQ(scripted.Runs(), 1);
  const QStringList argv = scripted.Argv(1);
  EXPECT_EQ(argv.first(), "restore");
  EXPECT_TRUE(argv.contains("@1"));
  EXPECT_TRUE(argv.contains("docs/a.txt"));
  EXPECT_EQ(scripted.Cwd(1), Q(ws_.Path()));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(driver.Messages.front().Title, "Confirm restore");
}

}  // namespace
}  // namespace kovra::gui
