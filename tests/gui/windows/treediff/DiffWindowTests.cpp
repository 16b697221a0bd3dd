// The diff set-up window: how a request fills it, what it validates and previews, and a run's
// outcomes against the scripted stand-in kovra (the exact command, cancel, failures, start
// failure, closing while it runs).
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/windows/treediff/DiffWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/VectorIconView.h"
#include "gui/support/BackgroundReads.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/Eventually.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::DialogDriver;
using test::FakeKovra;
using test::KovraWorkspace;

// A fixed id for the left side. No test saves a snapshot under it: the window shows it and passes
// it to the command as given, so the tests that use it need no matching snapshot in the workspace.
constexpr const char* kId = "20260101T000000000Z_0190a000-0000-7000-8000-000000000001";

DiffSide Side(const QString& kind, const QString& space = {}, const QString& id = {},
              const QString& relative = {}, const QString& file = {}) {
  DiffSide side;
  side.Kind = kind;
  side.Space = space;
  side.SnapshotId = id;
  side.RelativePath = relative;
  side.FilePath = file;
  return side;
}

// The plainest request, which the tests adjust before they build a window from it. It names no
// path, so the header reads just "Diff" and the prefix starts empty.
DiffRequest WholeSnapshot(const QString& workspace) {
  DiffRequest request;
  request.WorkspaceRoot = workspace;
  request.Left = Side("snapshot", "main", kId);
  request.Right = Side("workspace");
  request.IsDirectory = true;
  return request;
}

// Gives each test its own workspace and looks up the window's controls by object name. Those names
// are therefore a contract: renaming a control in the window breaks the tests that ask for it.
class DiffWindowTest : public ::testing::Test {
 protected:
  template <typename T>
  static T& Find(DiffWindow& window, const char* name) {
    // The lookup matches type and name together, so a control of another class counts as missing.
    // The window owns the child, so the returned reference is good only as long as that window
    // lives.
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return *child;
  }
  static QString Text(DiffWindow& window, const char* name) { return Find<QLabel>(window, name).text(); }
  static QStringList Items(DiffWindow& window, const char* name) {
    const QComboBox& combo = Find<QComboBox>(window, name);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i) items << combo.itemText(i);
    return items;
  }
  // Gives an empty string when nothing is selected, so a missing selection can be compared like
  // any other text.
  static QString Selected(DiffWindow& window, const char* name) {
    const QComboBox& combo = Find<QComboBox>(window, name);
    return combo.currentIndex() >= 0 ? combo.currentText() : QString();
  }

  QString Root() const { return QString::fromStdString(workspace_.Str()); }

  // A plain folder in which no repository is created. It serves the cases where the window has no
  // spaces to list and where the working folder does not exist.
  test::TempDir folder_;
  KovraWorkspace workspace_;
};

TEST_F(DiffWindowTest, AWholeSnapshotAgainstTheWorkingFolderIsReadyToRun) {
  DiffWindow window(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  EXPECT_EQ(window.windowTitle(), "Diff");
  EXPECT_EQ(Text(window, "HeaderText"), "Diff");
  // The request fixes the left side: each of its boxes holds one entry, and the space box takes no
  // focus. The right side offers both kinds, and while it is the working folder its space and
  // snapshot boxes hold only "-".
  EXPECT_EQ(Items(window, "LeftTypeCombo"), QStringList{"snapshot"});
  EXPECT_EQ(Items(window, "LeftSpaceCombo"), QStringList{"main"});
  EXPECT_EQ(Items(window, "LeftSnapshotCombo"), QStringList{kId});
  EXPECT_EQ(Find<QComboBox>(window, "LeftSpaceCombo").focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(Items(window, "RightTypeCombo"), (QStringList{"workspace", "snapshot"}));
  EXPECT_EQ(Selected(window, "RightTypeCombo"), "workspace");
  EXPECT_TRUE(Find<QComboBox>(window, "RightTypeCombo").isEnabled());
  EXPECT_EQ(Items(window, "RightSpaceCombo"), QStringList{"-"});
  EXPECT_EQ(Items(window, "RightSnapshotCombo"), QStringList{"-"});
  for (const char* empty : {"LeftPathText", "RightPathText", "LeftSizeText", "RightSizeText"}) {
    EXPECT_EQ(Text(window, empty), "") << empty;
  }
  EXPECT_EQ(Find<QLineEdit>(window, "PrefixBox").text(), "");
  EXPECT_EQ(Find<QLineEdit>(window, "LimitBox").text(), "200");
  EXPECT_TRUE(Find<QCheckBox>(window, "NoListCheckBox").isChecked());
  EXPECT_EQ(Text(window, "OptionsValidationText"), "OK.");
  // The preview leaves out --json, which the real run adds, and an empty prefix adds no option at
  // all.
  EXPECT_EQ(Text(window, "CommandPreviewText"), QString("kovra diff main %1 . --no-list --limit 200").arg(kId));
  EXPECT_EQ(Text(window, "FooterText"), "Snapshot <-> Workspace");
  EXPECT_TRUE(Find<QPushButton>(window, "RunButton").isEnabled());
  EXPECT_EQ(Find<QPushButton>(window, "CancelButton").text(), "Close");
  // This asks isHidden and not isVisible because the window is never shown here, and a child of an
  // unshown window is not visible even when nothing has hidden it.
  EXPECT_TRUE(Find<QWidget>(window, "Banner").isHidden());

  // The preview folds out and back; it stays current either way.
  EXPECT_TRUE(Find<QWidget>(window, "CommandPreviewFrame").isHidden());
  Find<QPushButton>(window, "CommandPreviewButton").click();
  EXPECT_FALSE(Find<QWidget>(window, "CommandPreviewFrame").isHidden());
  EXPECT_EQ(Find<VectorIconView>(window, "CommandPreviewChevron").IconKey(), "IconChevronUp");
  Find<QCheckBox>(window, "NoListCheckBox").click();
  EXPECT_EQ(Text(window, "CommandPreviewText"), QString("kovra diff main %1 . --limit 200").arg(kId));
  Find<QPushButton>(window, "CommandPreviewButton").click();
  EXPECT_TRUE(Find<QWidget>(window, "CommandPreviewFrame").isHidden());
  EXPECT_EQ(Find<VectorIconView>(window, "CommandPreviewChevron").IconKey(), "IconChevronDown");
}

TEST_F(DiffWindowTest, OptionsAreValidatedOnEveryChange) {
  DiffWindow window(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  QLineEdit& limit = Find<QLineEdit>(window, "LimitBox");
  QLineEdit& prefix = Find<QLineEdit>(window, "PrefixBox");
  // A limit of -1 is accepted, other negative numbers are not, and an empty limit drops the
  // option. 99999999999 is refused because it does not fit a 32-bit integer. A leading "./" or "/"
  // is cut from the prefix, ".." is refused, and a prefix with a space is quoted in the preview.
  const struct {
    QString limit;
    QString prefix;
    QString shown;  // the validation text, which the preview shows too unless it is "OK."
    QString preview;
  } cases[] = {
      {"-1", "./src/", "OK.", QString("kovra diff main %1 . --no-list --limit -1 --prefix src/").arg(kId)},
      {"", "/abs/x", "OK.", QString("kovra diff main %1 . --no-list --prefix abs/x").arg(kId)},
      {"abc", "", "Invalid limit.", "Invalid limit."},
      {"-5", "", "Invalid limit.", "Invalid limit."},
      {"99999999999", "", "Invalid limit.", "Invalid limit."},
      {"5", "a/../b", "Prefix must not contain '..'.", "Prefix must not contain '..'."},
      {"5", "my docs", "OK.", QString("kovra diff main %1 . --no-list --limit 5 --prefix \"my docs\"").arg(kId)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit.toStdString() + " " + c.prefix.toStdString());
    // Selecting everything first makes the typed text replace the old limit. An empty string types
    // no keys and would leave the old text standing, so that case is cleared directly below.
    QTest::keyClick(&limit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&limit, c.limit);
    if (c.limit.isEmpty()) limit.clear();
    // The same window serves all cases, so the new limit stands for a moment beside the previous
    // case's prefix. The checks wait until both fields are set.
    prefix.setText(c.prefix);
    EXPECT_EQ(Text(window, "OptionsValidationText"), c.shown);
    EXPECT_EQ(Text(window, "CommandPreviewText"), c.preview);
    EXPECT_EQ(Find<QPushButton>(window, "RunButton").isEnabled(), c.shown == "OK.");
  }

  // A root of blanks counts as not set. Without a workspace there are no snapshots to choose from,
  // so the right type is locked as well.
  DiffRequest blank = WholeSnapshot(" ");
  DiffWindow noWorkspace(blank, GuiCompositionRoot::CreateDiffWindowComposition());
  EXPECT_FALSE(Find<QComboBox>(noWorkspace, "RightTypeCombo").isEnabled());
  EXPECT_EQ(Text(noWorkspace, "OptionsValidationText"), "Workspace root is not set.");
  EXPECT_FALSE(Find<QPushButton>(noWorkspace, "RunButton").isEnabled());
}

TEST_F(DiffWindowTest, APathRequestShowsItsNameSizeAndPrefillsThePrefix) {
  // 1536 bytes are 1.5 KB at 1024 bytes each. The request carries no size, so the window has to
  // find it from the right side's file path; the left side has no such file and shows none.
  workspace_.Write("src/a.txt", std::string(1536, 'x'));
  const QString file = Root() + "/src/a.txt";
  DiffRequest request;
  request.WorkspaceRoot = Root();
  request.Left = Side("snapshot", "main", "@0", "src/a.txt");
  request.Right = Side("workspace", {}, {}, "src/a.txt", file);
  request.RelativePath = "src/a.txt";
  DiffWindow window(request, GuiCompositionRoot::CreateDiffWindowComposition());
  EXPECT_EQ(Text(window, "HeaderText"), "a.txt");
  // The box shows the selector "@0" without its "@", while the command further down still needs
  // the "@".
  EXPECT_EQ(Items(window, "LeftSnapshotCombo"), QStringList{"0"});
  EXPECT_EQ(Text(window, "LeftPathText"), "src/a.txt");
  EXPECT_EQ(Text(window, "RightPathText"), "src/a.txt");
  EXPECT_EQ(Text(window, "LeftSizeText"), "");
  EXPECT_EQ(Text(window, "RightSizeText"), "Size: " + QLocale().toString(1.5, 'f', 1) + " KB");
  EXPECT_EQ(Find<QLabel>(window, "RightPathText").toolTip().isEmpty(), false);
  EXPECT_EQ(Find<QLineEdit>(window, "PrefixBox").text(), "src/a.txt");
  // A selector stays a selector on the command line.
  EXPECT_EQ(Text(window, "CommandPreviewText"), "kovra diff main @0 . --no-list --limit 200 --prefix src/a.txt");

  // A folder request shows no sizes and prefills the folder with its slash.
  request.RelativePath = "docs";
  request.Left.RelativePath = "docs";
  request.Right.RelativePath = "docs";
  // A size is given on purpose, to show that a folder request leaves the size text empty even when
  // the request has one.
  request.Right.SizeBytes = 99;
  request.IsDirectory = true;
  DiffWindow folder(request, GuiCompositionRoot::CreateDiffWindowComposition());
  EXPECT_EQ(Find<QLineEdit>(folder, "PrefixBox").text(), "docs/");
  EXPECT_EQ(Text(folder, "RightSizeText"), "");
}

TEST_F(DiffWindowTest, TheRightSnapshotIsPickedFromTheWorkspacesSpaces) {
  // Leaves one snapshot in main and two in dev. With two in dev, picking the wanted snapshot can
  // be told apart from picking the newest.
  workspace_.Write("a.txt", "one");
  workspace_.Run({"save"});
  workspace_.Run({"space", "create", "dev"});
  workspace_.Run({"save", "--space", "dev"});
  workspace_.Write("a.txt", "two");
  workspace_.Run({"save", "--space", "dev"});
  const std::string db = (workspace_.Path() / ".kovra/store/manifests/manifest.db").string();
  const auto ids = [&](const char* space) {
    QStringList list;
    // Newest first, the order the snapshot box is expected to use, so the lists can be compared
    // directly and index 0 is the newest.
    for (const std::string& row : workspace_.Query(
             db, std::string("SELECT snapshot_id FROM snapshots WHERE space='") + space + "' ORDER BY seq DESC")) {
      list << QString::fromStdString(row);
    }
    return list;
  };
  const QStringList main = ids("main");
  const QStringList dev = ids("dev");
  // The sizes are asserted before any index is used, so a failed save ends the test here and not
  // with an access past the end of a list.
  ASSERT_EQ(main.size(), 1);
  ASSERT_EQ(dev.size(), 2);

  // A request for a second snapshot opens with it preselected ("Snapshot" in any case).
  DiffRequest request = WholeSnapshot(Root());
  request.Left.SnapshotId = main[0];
  // Asks for the older dev snapshot, which a default choice of the newest would miss. The "@" in
  // front must not prevent the match, and it is absent from the arguments below.
  request.Right = Side("Snapshot", "dev", "@" + dev[1]);
  DiffWindow window(request, GuiCompositionRoot::CreateDiffWindowComposition());
  // The spaces and snapshots are filled in by background reads, so the boxes may be checked only
  // after these have settled. The same holds after each later change that loads a list.
  test::SettleBackgroundReads();
  EXPECT_EQ(Selected(window, "RightTypeCombo"), "snapshot");
  EXPECT_EQ(Items(window, "RightSpaceCombo"), (QStringList{"dev", "main"}));
  EXPECT_EQ(Selected(window, "RightSpaceCombo"), "dev");
  EXPECT_EQ(Items(window, "RightSnapshotCombo"), dev);
  EXPECT_EQ(Selected(window, "RightSnapshotCombo"), dev[1]);
  EXPECT_EQ(Text(window, "FooterText"), "Snapshot <-> Snapshot");
  // With different spaces the command takes two ids and names each space in an option. The
  // argument false leaves out --json, as in the preview.
  EXPECT_EQ(window.TryBuildDiffArguments(false).Arguments,
            (QStringList{"diff", main[0], dev[1], "--l-space", "main", "--r-space", "dev", "--no-list", "--limit", "200"}));

  // The same space gives the three-positional form; the newest is picked when the wanted id is
  // not listed there.
  Find<QComboBox>(window, "RightSpaceCombo").setCurrentText("main");
  test::SettleBackgroundReads();
  EXPECT_EQ(Items(window, "RightSnapshotCombo"), main);
  // The id wanted from dev is not in main, so main's newest is taken. That makes both sides the
  // same snapshot, which is still a valid command. The argument true adds --json.
  EXPECT_EQ(window.TryBuildDiffArguments(true).Arguments,
            (QStringList{"diff", "main", main[0], main[0], "--json", "--no-list", "--limit", "200"}));

  // Back to the working folder and to a snapshot again.
  QComboBox& type = Find<QComboBox>(window, "RightTypeCombo");
  // Switching to the working folder needs no reads, so the result is checked at once. The first
  // four arguments suffice here: "." has taken the place of the second id.
  type.setCurrentIndex(0);
  EXPECT_EQ(Items(window, "RightSpaceCombo"), QStringList{"-"});
  EXPECT_EQ(Text(window, "FooterText"), "Snapshot <-> Workspace");
  EXPECT_EQ(window.TryBuildDiffArguments(false).Arguments.mid(0, 4), (QStringList{"diff", "main", main[0], "."}));
  type.setCurrentIndex(1);
  test::SettleBackgroundReads();
  // The selection is dev again and not main, which was picked just before the switch to the
  // working folder.
  EXPECT_EQ(Selected(window, "RightSpaceCombo"), "dev");
  EXPECT_EQ(Text(window, "OptionsValidationText"), "OK.");

  // A workspace without snapshots leaves no snapshot to pick, a folder without a repository no
  // space either.
  KovraWorkspace empty;
  DiffWindow noSnapshot(WholeSnapshot(QString::fromStdString(empty.Str())), GuiCompositionRoot::CreateDiffWindowComposition());
  Find<QComboBox>(noSnapshot, "RightTypeCombo").setCurrentIndex(1);
  test::SettleBackgroundReads();
  // The space main is listed before anything has been saved. Its snapshot box is truly empty,
  // without the "-" used for the working folder, and that blocks the run.
  EXPECT_EQ(Items(noSnapshot, "RightSpaceCombo"), QStringList{"main"});
  EXPECT_EQ(Items(noSnapshot, "RightSnapshotCombo"), QStringList{});
  EXPECT_EQ(Text(noSnapshot, "OptionsValidationText"), "Select right snapshot.");
  EXPECT_FALSE(Find<QPushButton>(noSnapshot, "RunButton").isEnabled());
  DiffWindow noSpace(WholeSnapshot(QString::fromStdString(folder_.Str())), GuiCompositionRoot::CreateDiffWindowComposition());
  Find<QComboBox>(noSpace, "RightTypeCombo").setCurrentIndex(1);
  test::SettleBackgroundReads();
  EXPECT_EQ(Items(noSpace, "RightSpaceCombo"), QStringList{});
  EXPECT_EQ(Text(noSpace, "OptionsValidationText"), "Select right space.");
}

// Adds what a real run needs: a scripted kovra that records how it was started, and a driver that
// handles and records the dialogs the window opens.
class DiffRunTest : public DiffWindowTest {
 protected:
  // Shows the window, clicks "Run diff" and returns once the run (and its dialogs) has ended.
  void Run(DiffWindow& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window may delete itself when it is closed during the run. The guard then turns null,
    // which counts as ended, and keeps the wait from calling IsRunning on a deleted window.
    const QPointer<DiffWindow> guard(&window);
    Find<QPushButton>(window, "RunButton").click();
    ASSERT_TRUE(test::Eventually([&] { return guard.isNull() || !guard->IsRunning(); }));
  }

  FakeKovra kovra_;
  DialogDriver driver_;
};

TEST_F(DiffRunTest, RunsTheShownCommandWithJsonInTheWorkingFolder) {
  DiffWindow window(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  Find<QLineEdit>(window, "PrefixBox").setText("docs/");
  Run(window);
  ASSERT_EQ(kovra_.Runs(), 1);
  // Runs are numbered from 1. The real command has --json after the compared sides, while the
  // details checked below show it without, just as the preview does.
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"diff", "main", kId, ".", "--json", "--no-list", "--limit", "200",
                                         "--prefix", "docs/"}));
  EXPECT_EQ(kovra_.Cwd(1), Root());
  ASSERT_EQ(driver_.Progress.size(), 1u);
  // The scripted kovra exits with 0 but prints nothing, so a message appears where the results
  // window would otherwise open.
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Diff completed");
  EXPECT_EQ(driver_.Messages[0].Message, "Diff completed.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Info);
  EXPECT_TRUE(driver_.Messages[0].Details.startsWith(
      QString("Command:\nkovra diff main %1 . --no-list --limit 200 --prefix docs/\n\nExitCode: 0\n").arg(kId)));
  // No report to read: the details say why.
  EXPECT_TRUE(driver_.Messages[0].Details.endsWith("\nGUI parse error:\nDiff JSON is empty.\n"))
      << driver_.Messages[0].Details.toStdString();
  // The progress dialog showed the command and is gone; the window is ready for the next run.
  EXPECT_TRUE(driver_.Progress[0].isNull() || !driver_.Progress[0]->isVisible());
  EXPECT_EQ(Find<QPushButton>(window, "CancelButton").text(), "Close");
  EXPECT_TRUE(Find<QPushButton>(window, "RunButton").isEnabled());
}

TEST_F(DiffRunTest, AReadReportOpensTheResultsOnceTheProgressDialogHasClosed) {
  // Each file ends up in a different list: a.txt is edited after the save, b.txt is deleted and so
  // exists only on the left, and c.txt is new and so exists only on the right.
  workspace_.Write("a.txt", "one");
  workspace_.Write("b.txt", "two");
  workspace_.Run({"save"});
  workspace_.Write("a.txt", "changed");
  workspace_.Write("c.txt", "new");
  std::filesystem::remove(workspace_.Path() / "b.txt");
  kovra_.PassThrough();
  DiffRequest request = WholeSnapshot(Root());
  request.Left.SnapshotId = "@0";
  DiffWindow window(request, GuiCompositionRoot::CreateDiffWindowComposition());
  // Unticking the box drops --no-list, so the report names the files as well as counting them.
  Find<QCheckBox>(window, "NoListCheckBox").click();
  std::optional<DiffResultWindowRequest> shown;
  // Both flags start with the value that fails the test, so the checks at the end cannot pass
  // unless the timer really saw the results window.
  bool progressBehind = true;
  bool idleBehind = false;
  // Whoever opened the set-up window is told of the results window, to serve its rows' comparisons.
  DiffResultWindow* announced = nullptr;
  QObject::connect(&window, &DiffWindow::ResultsShown, [&](DiffResultWindow* results) { announced = results; });
  // The test is waiting inside Run while the results window is open, so a timer has to look for
  // the window, inspect it and close it.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* results = qobject_cast<DiffResultWindow*>(widget);
      if (results == nullptr || !results->isVisible() || shown) continue;
      // The request is copied because it is checked after the window has closed. Once it is set,
      // later ticks skip the window.
      shown = results->Request();
      progressBehind = !driver_.Progress.empty() && driver_.Progress[0] && driver_.Progress[0]->isVisible();
      // The set-up window behind the results is idle again: its run has ended.
      idleBehind = !window.IsRunning() && Find<QPushButton>(window, "CancelButton").text() == "Close";
      EXPECT_EQ(results->parentWidget(), &window);
      EXPECT_EQ(announced, results);
      results->close();
    }
  });
  closer.start(5);
  Run(window);
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(driver_.Messages.empty());
  EXPECT_EQ(driver_.ProgressTitles, std::vector<QString>{"Running diff..."});
  EXPECT_FALSE(progressBehind);
  EXPECT_TRUE(idleBehind);
  EXPECT_EQ(shown->CommandText, "kovra diff main @0 . --limit 200");
  EXPECT_EQ(shown->WorkspaceRoot, Root());
  EXPECT_EQ(shown->Left.Space, "main");
  EXPECT_FALSE(shown->Right.IsSnapshot());
  // The counts and lists are those kovra reports for the same comparison.
  const QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(
      workspace_.Run({"diff", "main", "@0", ".", "--json", "--limit", "200"}).out)).object();
  const QJsonObject summary = report["summary"].toObject();
  EXPECT_EQ(shown->Model.Summary.LeftOnly, summary["leftOnly"].toInt());
  EXPECT_EQ(shown->Model.Summary.RightOnly, summary["rightOnly"].toInt());
  EXPECT_EQ(shown->Model.Summary.Changed, summary["changed"].toInt());
  EXPECT_EQ(shown->Model.Summary.Unchanged, summary["unchanged"].toInt());
  EXPECT_EQ(shown->Model.LeftOnly, QStringList{"b.txt"});
  EXPECT_EQ(shown->Model.RightOnly, QStringList{"c.txt"});
  EXPECT_EQ(shown->Model.Changed, QStringList{"a.txt"});
}

TEST_F(DiffRunTest, AFailedRunIsReportedByItsFirstErrorLine) {
  const struct {
    const char* name;
    int code;
    std::string err;
    QString message;
    QString detailsTail;
  } cases[] = {
      {"usage", 2, "", "Diff failed. (ExitCode=2)", "ExitCode: 2\n\n"},
      {"not a workspace", 4,
       "Snapshots: a <-> b | Diff: loading-left\nError: This directory is not a Kovra workspace.\n"
       "       Please run 'kovra init' first.\n",
       "Error: This directory is not a Kovra workspace.",
       "stderr:\nSnapshots: a <-> b | Diff: loading-left\nError: This directory is not a Kovra workspace.\n"
       "       Please run 'kovra init' first.\n"},
  };
  // Both cases use one window, which also shows that a failed run leaves it ready for another.
  DiffWindow window(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up in the driver, so they are cleared to make index 0 the message of this run.
    driver_.Messages.clear();
    kovra_.SetExit(c.code);
    kovra_.SetStderr(c.err);
    Run(window);
    ASSERT_EQ(driver_.Messages.size(), 1u);
    EXPECT_EQ(driver_.Messages[0].Title, "Diff failed");
    EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Error);
    EXPECT_EQ(driver_.Messages[0].Message, c.message);
    EXPECT_TRUE(driver_.Messages[0].Details.endsWith(c.detailsTail)) << driver_.Messages[0].Details.toStdString();
    // A run that ends with an error code is reported by the message alone; the banner appears for
    // a canceled run or one that could not start.
    EXPECT_TRUE(Find<QWidget>(window, "Banner").isHidden());
  }
  // The footer keeps the last line the run wrote.
  EXPECT_EQ(Text(window, "FooterText"), "Please run 'kovra init' first.");
}

TEST_F(DiffRunTest, CancelInTheProgressDialogStopsTheRunAndSaysSo) {
  kovra_.SetStderr("Snapshots: a <-> b | Diff: loading-left\n");
  // Keeps the scripted kovra alive after its progress line until something arrives on its stdin,
  // so there is still a run to cancel.
  kovra_.WaitForStdin();
  DiffWindow window(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  driver_.OnProgress = [&](ProgressWindow& progress) {
    // Cancel once the first progress line has reached the footer.
    ASSERT_TRUE(test::Eventually([&] { return (Text(window, "FooterText")) == (QString("Snapshots: a <-> b | Diff: loading-left")); }));
    EXPECT_EQ(Find<QPushButton>(window, "CancelButton").text(), "Cancel");
    EXPECT_FALSE(Find<QPushButton>(window, "RunButton").isEnabled());
    progress.CancelButton()->click();
  };
  Run(window);
  // Canceling is a request: the window writes this line to the program's stdin, and the program
  // ends in response.
  EXPECT_EQ(kovra_.Stdin(1), "cancel\n");
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Diff");
  EXPECT_EQ(driver_.Messages[0].Message, "The operation was canceled.");
  EXPECT_EQ(driver_.Messages[0].Icon, MessageWindowIcon::Error);
  EXPECT_FALSE(Find<QWidget>(window, "Banner").isHidden());
  EXPECT_EQ(Text(window, "BannerText"), "The operation was canceled.");
  EXPECT_EQ(Text(window, "FooterText"), "Snapshots: a <-> b | Diff: loading-left");
  EXPECT_EQ(Find<QPushButton>(window, "CancelButton").text(), "Close");
  EXPECT_TRUE(Find<QPushButton>(window, "RunButton").isEnabled());

  // The next run starts without the banner.
  kovra_.SetStderr("");
  // The wait is a marker file that outlives the run. If it stayed, the next run would wait for
  // input that never comes. The progress handler is dropped for a similar reason: it would wait
  // for the old footer line and cancel again.
  std::filesystem::remove(std::filesystem::path(std::getenv("KOVRA_FAKE_DIR")) / "wait-stdin");
  driver_.OnProgress = nullptr;
  Run(window);
  EXPECT_TRUE(Find<QWidget>(window, "Banner").isHidden());
}

TEST_F(DiffRunTest, AProgramThatCannotStartShowsTheStartFailure) {
  // The runner cannot start anything in a working folder that does not exist.
  DiffWindow window(WholeSnapshot(QString::fromStdString((folder_.Path() / "gone").string())), GuiCompositionRoot::CreateDiffWindowComposition());
  Run(window);
  // The scripted kovra was never reached. The wording of the failure is left open, but the message
  // and the banner must agree.
  EXPECT_EQ(kovra_.Runs(), 0);
  ASSERT_EQ(driver_.Messages.size(), 1u);
  EXPECT_EQ(driver_.Messages[0].Title, "Diff");
  EXPECT_FALSE(driver_.Messages[0].Message.isEmpty());
  EXPECT_EQ(Text(window, "BannerText"), driver_.Messages[0].Message);
  EXPECT_TRUE(Find<QPushButton>(window, "RunButton").isEnabled());
}

TEST_F(DiffRunTest, ClosingTheWindowCancelsTheRunAndShowsNothingOfIt) {
  kovra_.WaitForStdin();
  // Created with new because the window deletes itself after closing, which must not happen to a
  // local variable. The QPointer turns null at that moment, and the last check waits for this.
  QPointer<DiffWindow> window = new DiffWindow(WholeSnapshot(Root()), GuiCompositionRoot::CreateDiffWindowComposition());
  window->SetDeleteWhenClosed(true);
  // Closes the window while its progress dialog is up. The run must still get the same cancel line
  // as from the Cancel button, but no message may follow.
  driver_.OnProgress = [&](ProgressWindow&) { window->close(); };
  Run(*window);
  EXPECT_EQ(kovra_.Stdin(1), "cancel\n");
  EXPECT_TRUE(driver_.Messages.empty());
  // It deletes itself once its run is over.
  ASSERT_TRUE(test::Eventually([&] { return window.isNull(); }));
}

}  // namespace
}  // namespace kovra::gui
