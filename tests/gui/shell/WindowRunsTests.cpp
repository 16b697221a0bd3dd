// Every window that starts runs, each run driven to its end through the window's own controls
// against the real kovra (the stand-in hands every run on, except where a run must be cancelled
// for certain): afterwards no progress dialog is on screen unless one is kept to show a failure,
// the window is enabled and idle, every progress dialog carried a title of its own, and the
// result (a message, a question on the way, or a window) came up with the window as its owner
// with something drawn in it on the screen, not one flat colour. Run on an X display with a
// window manager (the test program's "-platform xcb"), the pictures are the display's own.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/common/Blake3HashCalculator.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"
#include "gui/read/repository/SqliteGuiRepairStore.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/launch/DiffCompareLauncher.h"
#include "gui/support/SignalWait.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/Eventually.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/PixelProbe.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/windows/deletesnapshots/DeleteSnapshotsWindow.h"
#include "gui/windows/fuse/FuseWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/windows/repair/RepairWindow.h"
#include "gui/windows/spaces/SpaceWindow.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/windows/treediff/DiffResultFilterModel.h"
#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/windows/treediff/DiffWindow.h"
#include "support/TempDir.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;

class WindowRunsTest;

// One run of one window.
struct WindowRun {
  const char* Name;
  // Opens the window (owned by the test), starts the run through its controls, gives the window.
  std::function<QWidget*(WindowRunsTest&)> Start;
  // The window is idle again: its run, and whatever it asked and showed, has ended.
  std::function<bool(WindowRunsTest&, QWidget&)> Idle;
  // The title of the message that reports the run; empty when a window shows the result.
  QString ResultTitle;
  // The window that shows the result, once it is up (null before).
  std::function<QWidget*(QWidget&)> ResultWindow{};
  // The answers to the questions on the way, in order.
  std::vector<R> Answers{};
  // The run fails, and its progress dialog stays with the output for the user.
  bool KeepsProgressForFailure = false;
};

void PrintTo(const WindowRun& run, std::ostream* out) { *out << run.Name; }

template <typename T>
T& Find(const QWidget& window, const char* name) {
  T* found = window.findChild<T*>(QString::fromLatin1(name));
  if (found == nullptr) throw std::runtime_error(std::string("no control ") + name);
  return *found;
}

void Click(const QWidget& window, const char* name) { Find<QPushButton>(window, name).click(); }

// A visible top-level window of type T whose owner is `owner`.
template <typename T>
T* ShownChild(QWidget& owner) {
  for (T* window : owner.findChildren<T*>(Qt::FindDirectChildrenOnly)) {
    if (window->isVisible()) return window;
  }
  return nullptr;
}

// main: @1 holds a.txt "one"; @0 holds a.txt "two" and b.txt; dev holds one snapshot of the same;
// both newest snapshots have repair data. The working folder holds a.txt "three". Every run is
// recorded in the activity log.
class WindowRunsTest : public ::testing::TestWithParam<WindowRun> {
 public:
  WindowRunsTest() {
    workspace_.Write(".kovra/activity/settings.json", "{\"enabled\": true, \"retentionDays\": 7}");
    workspace_.Write("a.txt", "one\n");
    workspace_.Run({"save", "-m", "one"});
    workspace_.Write("a.txt", "two\n");
    workspace_.Write("b.txt", "b\n");
    workspace_.Run({"save", "-m", "two"});
    workspace_.Run({"space", "create", "dev"});
    workspace_.Run({"save", "--space", "dev"});
    workspace_.Run({"repair", "prepare", "--space", "main", "@0"});
    workspace_.Run({"repair", "prepare", "--space", "dev", "@0"});
    workspace_.Write("a.txt", "three\n");
    kovra_.PassThrough();
    state_->SetWorkspacePath(Root(), false);
    owner_.show();
  }
  ~WindowRunsTest() override { window_.reset(); }

  QString Root() const { return QString::fromStdString(workspace_.Str()); }
  // Keeps `window` for the test and shows it.
  template <typename T>
  T* Keep(T* window) {
    window_.reset(window);
    window->show();
    return window;
  }
  // The stand-in instead of the real kovra: each run waits for its standard input, which a
  // cancel closes, and exits 130; or, with `exitCode`, fails at once with it.
  void ScriptRuns(bool waitForCancel, int exitCode) {
    scripted_ = std::make_unique<test::FakeKovra>();
    if (waitForCancel) scripted_->WaitForStdin();
    scripted_->SetExit(exitCode);
  }
  // Removes the stored chunk of b.txt ("b\n"), which the repair data of main's newest snapshot
  // brings back. A chunk file is named after the BLAKE3 hash of its content.
  void DamageAChunk() {
    const std::string content = "b\n";
    const auto hasher = Blake3HashCalculator().CreateIncrementalHasher();
    hasher->Append({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    const std::string id = hasher->FinalizeHexAndReset();
    const auto chunk =
        workspace_.Path() / ".kovra" / "store" / "cas" / id.substr(0, 2) / id.substr(2, 2) / (id + ".zst");
    ASSERT_TRUE(std::filesystem::remove(chunk)) << chunk;
  }
  RepairWindow* OpenRepair() {
    auto* window = new RepairWindow(&owner_);
    window->SetContext(&repairStore_, &repairAction_, Root(), QStringLiteral("main"));
    return Keep(window);
  }
  static void Choose(const RepairWindow& window, const char* flyout, const char* entry) {
    Click(window, flyout);
    Click(window, entry);
  }

  test::KovraWorkspace workspace_;
  test::FakeKovra kovra_;
  std::unique_ptr<test::FakeKovra> scripted_;
  test::FakeOpener opener_;
  test::DialogDriver driver_;
  test::TempDir destination_;
  QWidget owner_;
  std::shared_ptr<AppStateService> state_ = std::make_shared<AppStateService>();
  std::shared_ptr<KovraGuiPathService> paths_ = std::make_shared<KovraGuiPathService>();
  std::shared_ptr<SqliteGuiManifestStore> manifests_ = std::make_shared<SqliteGuiManifestStore>(*paths_);
  std::shared_ptr<WorkspaceSnapshotIndexService> index_ =
      std::make_shared<WorkspaceSnapshotIndexService>(*paths_, *manifests_);
  std::shared_ptr<CommandService> commands_ = std::make_shared<CommandService>(2000);
  SqliteGuiRepairStore repairStore_{*paths_};
  WorkspaceRepairAction repairAction_{*commands_};
  WorkspaceGcAction gcAction_{*commands_};
  WorkspaceEditSpaceAction spaceAction_{*commands_};
  std::unique_ptr<QWidget> window_;
};

QWidget* StartDiff(WindowRunsTest& t) {
  DiffRequest request;
  request.WorkspaceRoot = t.Root();
  request.Left.Kind = QStringLiteral("snapshot");
  request.Left.Space = QStringLiteral("main");
  request.Left.SnapshotId = QStringLiteral("@0");
  request.Right.Kind = QStringLiteral("workspace");
  request.IsDirectory = true;
  auto* window = t.Keep(new DiffWindow(request, GuiCompositionRoot::CreateDiffWindowComposition(), &t.owner_));
  Find<QCheckBox>(*window, "NoListCheckBox").setChecked(false);
  Click(*window, "RunButton");
  return window;
}

// The results of `kovra diff main @1 .`, through a row's menu: "Compare Text..." of a.txt.
QWidget* StartDiffResults(WindowRunsTest& t) {
  const test::ProcessResult diff = t.workspace_.Run({"diff", "main", "@1", ".", "--json"});
  QString error;
  const std::optional<DiffResultWindowRequest> request = DiffResultParser::TryBuildWindowRequest(
      t.Root(), QStringLiteral("kovra diff main @1 ."), QString::fromStdString(diff.out), error);
  if (!request) throw std::runtime_error(error.toStdString());
  auto* window = t.Keep(new DiffResultWindow(*request, &t.owner_));
  DiffCompareLauncher::Serve(*window);
  const DiffResultFilterModel& rows = window->Rows();
  for (int row = 0; row < rows.rowCount(); ++row) {
    const QModelIndex index = rows.index(row, 0);
    if (!index.data(Qt::DisplayRole).toString().endsWith(QStringLiteral("a.txt"))) continue;
    QMenu* menu = window->BuildRowMenu(index, window);
    menu->popup(window->mapToGlobal(QPoint(40, 40)));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_FALSE(test::PixelProbe::OneColour(test::PixelProbe::OnScreen(*menu))) << "the row's menu is drawn";
    menu->actions().front()->trigger();
    menu->close();
    return window;
  }
  throw std::runtime_error("the results list no row a.txt");
}

QWidget* StartTextDiff(WindowRunsTest& t) {
  TextDiffRequest request;
  request.WorkspaceRoot = t.Root();
  test::WriteFile(t.destination_.Path() / "a.txt", "one\n");
  request.Left = {QString::fromStdString((t.destination_.Path() / "a.txt").string()), QStringLiteral("a.txt"),
                  QStringLiteral("main"), QStringLiteral("@1"), true, std::nullopt};
  request.Right = {t.Root() + QStringLiteral("/a.txt"), QStringLiteral("a.txt"), {}, {}, false, std::nullopt};
  return t.Keep(new TextDiffWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition(), &t.owner_));
}

QWidget* StartCompareExport(WindowRunsTest& t) {
  CompareExportRequest request;
  request.WorkspaceRoot = t.Root();
  request.Left = {CompareExportSide::kNotMaterialized, QStringLiteral("a.txt"), QStringLiteral("main"),
                  QStringLiteral("@1"), false, std::nullopt};
  request.Right = {t.Root() + QStringLiteral("/a.txt"), QStringLiteral("a.txt"), {}, {}, false, std::nullopt};
  auto* window = t.Keep(new CompareExportWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition(),
                                                OutputFolderChoice::SystemPicker(), &t.owner_));
  window->DestinationPathBox()->setText(QString::fromStdString(t.destination_.Str()));
  window->ExportButton()->click();
  return window;
}

QWidget* StartFuse(WindowRunsTest& t) {
  const FuseWindowComposition base = GuiCompositionRoot::CreateFuseWindowComposition();
  const FuseWindowServices& s = base.Services;
  auto* window = new FuseWindow(
      FuseWindowComposition{FuseWindowServices{t.state_, s.Paths, s.IndexService, s.ManifestStore, s.SnapshotNotes},
                            base.Actions},
      &t.owner_);
  QSignalSpy reloaded(window, &FuseWindow::ReloadFinished);
  t.Keep(window);
  EXPECT_TRUE(reloaded.count() > 0 || test::WaitForNext(reloaded));
  Click(*window, "SetLeftButton");
  Find<QComboBox>(*window, "SpaceCombo").setCurrentText(QStringLiteral("dev"));
  EXPECT_TRUE(test::WaitForNext(reloaded));
  Click(*window, "SetRightButton");
  Find<QComboBox>(*window, "OutputSpaceCombo").setCurrentText(QStringLiteral("main"));
  Click(*window, "FuseButton");
  return window;
}

QWidget* StartGc(WindowRunsTest& t) {
  auto* window = new GcWindow(&t.owner_);
  window->SetContext(&t.gcAction_, t.Root());
  t.Keep(window);
  Click(*window, "RunButton");
  return window;
}

QWidget* StartCancelledGc(WindowRunsTest& t) {
  t.ScriptRuns(true, 130);
  t.driver_.OnProgress = [](ProgressWindow& progress) { progress.CancelButton()->click(); };
  return StartGc(t);
}

QWidget* StartFailingGc(WindowRunsTest& t) {
  t.ScriptRuns(false, 4);
  return StartGc(t);
}

// The main view's snapshot menu runs these with the main window as owner.
QWidget* StartRepairEstimate(WindowRunsTest& t) {
  t.repairAction_.TryEstimateWithConfirmation(&t.owner_, t.Root(), QStringLiteral("main"), QStringLiteral("@1"));
  return &t.owner_;
}

QWidget* StartRepairPrepare(WindowRunsTest& t) {
  t.repairAction_.TryPrepareWithConfirmation(&t.owner_, t.Root(), QStringLiteral("main"), QStringLiteral("@1"));
  return &t.owner_;
}

bool CommandsIdle(WindowRunsTest& t, QWidget&) { return !t.commands_->IsRunning(); }

bool RepairIdle(WindowRunsTest&, QWidget& window) { return !static_cast<RepairWindow&>(window).IsBusy(); }

WindowRun RepairRow(const char* name, const char* flyout, const char* entry, const QString& title,
                    std::vector<R> answers = {}, bool damage = false) {
  return {name,
          [=](WindowRunsTest& t) -> QWidget* {
            if (damage) t.DamageAChunk();
            RepairWindow* window = t.OpenRepair();
            if (entry == nullptr) {
              Click(*window, flyout);
            } else {
              WindowRunsTest::Choose(*window, flyout, entry);
            }
            return window;
          },
          RepairIdle, title, nullptr, std::move(answers)};
}

ActivityWindow* OpenActivity(WindowRunsTest& t) {
  auto* window = new ActivityWindow(&t.owner_);
  window->SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), t.Root());
  return t.Keep(window);
}

WindowRun ActivityRow(const char* name, const char* button, const QString& title, std::vector<R> answers = {}) {
  return {name,
          [=](WindowRunsTest& t) -> QWidget* {
            ActivityWindow* window = OpenActivity(t);
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
            Click(*window, button);
            return window;
          },
          [=](WindowRunsTest&, QWidget& window) { return Find<QPushButton>(window, button).isEnabled(); }, title,
          nullptr, std::move(answers)};
}

QWidget* StartDeleteSnapshots(WindowRunsTest& t) {
  auto* window = new DeleteSnapshotsWindow(t.state_, t.paths_, t.index_, t.commands_, t.Root(),
                                           QStringLiteral("main"), &t.owner_);
  QSignalSpy loaded(window, &DeleteSnapshotsWindow::SnapshotsLoaded);
  t.Keep(window);
  EXPECT_TRUE(loaded.count() > 0 || test::WaitForNext(loaded));
  auto& list = Find<QListView>(*window, "SnapshotList");
  list.selectionModel()->select(list.model()->index(1, 0), QItemSelectionModel::Select);
  Click(*window, "DeleteButton");
  return window;
}

QWidget* StartSpaces(WindowRunsTest& t) {
  auto* window = t.Keep(new SpaceWindow(t.Root(), &t.spaceAction_, &t.owner_));
  EXPECT_TRUE(test::Eventually([&] { return !window->Items().empty(); }));
  Find<QLineEdit>(*window, "NewSpaceNameBox").setText(QStringLiteral("qa"));
  Click(*window, "CreateButton");
  return window;
}

bool HasSpace(const SpaceWindow& window, const QString& name) {
  for (const SpaceItem& item : window.Items()) {
    if (item.Name == name) return true;
  }
  return false;
}

const WindowRun kRuns[] = {
    {"DiffSetUp", StartDiff, [](WindowRunsTest&, QWidget& w) { return !static_cast<DiffWindow&>(w).IsRunning(); }, {},
     [](QWidget& w) -> QWidget* { return ShownChild<DiffResultWindow>(w); }},
    {"DiffResultsCompareText", StartDiffResults,
     [](WindowRunsTest&, QWidget& w) {
       auto* text = ShownChild<TextDiffWindow>(w);
       return text != nullptr && text->HasLoaded() && !text->IsLoading();
     },
     {},
     [](QWidget& w) -> QWidget* {
       auto* text = ShownChild<TextDiffWindow>(w);
       return text != nullptr && text->HasLoaded() ? text : nullptr;
     }},
    {"TextComparisonLoad", StartTextDiff,
     [](WindowRunsTest&, QWidget& w) { return static_cast<TextDiffWindow&>(w).HasLoaded(); }, {},
     [](QWidget& w) -> QWidget* { return static_cast<TextDiffWindow&>(w).HasLoaded() ? &w : nullptr; }},
    {"CompareExport", StartCompareExport,
     [](WindowRunsTest&, QWidget& w) { return !static_cast<CompareExportWindow&>(w).IsRunning(); },
     "Compare export completed"},
    {"Fuse", StartFuse, [](WindowRunsTest&, QWidget& w) { return !static_cast<FuseWindow&>(w).IsBusy(); },
     "Fuse completed"},
    {"GcRun", StartGc, [](WindowRunsTest&, QWidget& w) { return !static_cast<GcWindow&>(w).IsRunning(); },
     "GC completed"},
    {"GcCancel", StartCancelledGc,
     [](WindowRunsTest&, QWidget& w) { return !static_cast<GcWindow&>(w).IsRunning(); }, "GC canceled"},
    {"GcFailure", StartFailingGc, [](WindowRunsTest&, QWidget& w) { return !static_cast<GcWindow&>(w).IsRunning(); },
     "GC failed", nullptr, {}, true},
    {"RepairEstimate", StartRepairEstimate, CommandsIdle, "Repair estimate completed", nullptr, {R::Ok}},
    {"RepairPrepare", StartRepairPrepare, CommandsIdle, "Repair data prepared", nullptr, {R::Ok}},
    RepairRow("RepairVerify", "VerifyRepairButton", nullptr, "Repair verify completed"),
    RepairRow("RepairRun", "RepairMissingChunksButton", "RepairRunEntry", "Repair completed", {R::Ok}, true),
    RepairRow("RepairPrune", "PruneButton", "PruneRunEntry", "Repair prune completed", {R::Ok}),
    RepairRow("RepairClear", "ClearButton", "ClearRunEntry", "Repair clear completed", {R::Ok}),
    ActivityRow("ActivityVerify", "VerifyButton", "Activity verified"),
    ActivityRow("ActivityPrune", "PruneButton", "Activity pruned", {R::Yes}),
    ActivityRow("ActivityClear", "ClearButton", "Activity cleared", {R::Yes}),
    {"DeleteSnapshots", StartDeleteSnapshots,
     [](WindowRunsTest&, QWidget& w) { return !static_cast<DeleteSnapshotsWindow&>(w).IsBusy(); }, "Delete completed",
     nullptr, {R::Yes}},
    {"Spaces", StartSpaces,
     [](WindowRunsTest& t, QWidget& w) {
       return !t.commands_->IsRunning() && HasSpace(static_cast<SpaceWindow&>(w), "qa");
     },
     {}, [](QWidget& w) -> QWidget* { return HasSpace(static_cast<SpaceWindow&>(w), "qa") ? &w : nullptr; }},
};

TEST_P(WindowRunsTest, ARunEndsWithItsResultDrawnOverAnIdleWindowAndNoProgressLeft) {
  const WindowRun& run = GetParam();
  for (const R answer : run.Answers) driver_.Answer(answer);
  QWidget* window = run.Start(*this);
  ASSERT_NE(window, nullptr);

  if (run.ResultWindow) {
    QWidget* result = nullptr;
    ASSERT_TRUE(test::Eventually([&] { return (result = run.ResultWindow(*window)) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(result));
    EXPECT_EQ(test::DialogDriver::ProgressOnScreen(), 0) << "no progress dialog beside the result";
    EXPECT_TRUE(result == window || result->parentWidget() == window) << "the result belongs to its window";
    EXPECT_FALSE(test::PixelProbe::OneColour(test::PixelProbe::OnScreen(*result))) << "the result is drawn";
    ASSERT_TRUE(test::Eventually([&] { return run.Idle(*this, *window); }));
    if (result != window) result->close();
  } else {
    ASSERT_TRUE(test::Eventually([&] { return run.Idle(*this, *window) && !driver_.Messages.empty() &&
                                              driver_.Messages.back().Title == run.ResultTitle; }))
        << driver_.Titles().join(" | ").toStdString();
  }
  EXPECT_EQ(driver_.Messages.size(), run.Answers.size() + (run.ResultWindow ? 0 : 1))
      << driver_.Titles().join(" | ").toStdString();
  for (std::size_t i = 0; i < driver_.Messages.size(); ++i) {
    const test::DialogDriver::Seen& seen = driver_.Messages[i];
    SCOPED_TRACE(seen.Title.toStdString());
    EXPECT_EQ(seen.Owner.data(), window) << "the message belongs to the window of the run";
    EXPECT_FALSE(test::PixelProbe::OneColour(seen.Picture)) << "the message is drawn";
    const bool reportsFailure = run.KeepsProgressForFailure && i + 1 == driver_.Messages.size();
    EXPECT_EQ(seen.ProgressOnScreen, reportsFailure ? 1 : 0) << "progress dialogs on screen with the message";
  }
  EXPECT_EQ(test::DialogDriver::ProgressOnScreen(), run.KeepsProgressForFailure ? 1 : 0)
      << "progress dialogs left on screen";
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isEnabled());
  for (const QString& title : driver_.ProgressTitles) {
    EXPECT_FALSE(title.isEmpty() || title == QStringLiteral("Kovra")) << "a progress dialog names its operation";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, WindowRunsTest, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<WindowRun>& info) { return std::string(info.param.Name); });

}  // namespace KOVRA_UNITY_ID
}  // namespace kovra::gui
