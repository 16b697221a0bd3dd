// Draws each window of the desktop program in both themes and writes one PNG per window and
// theme into the folder given as the only argument, for people to look at (./dev.sh screenshots).
// Besides the windows and the message and progress dialogs it draws two sheets: the styled controls with their style classes and
// states, and every icon.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QListView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <tuple>

#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/windows/activity/ActivityWindow.h"
#include "gui/windows/config/ConfigWindow.h"
#include "gui/windows/deletesnapshots/DeleteSnapshotsWindow.h"
#include "gui/windows/spaces/SpaceWindow.h"
#include "gui/kit/autosavestrip/AutosaveStrip.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/windows/treediff/DiffResultParser.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/SelectionRoleItemDelegate.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/windows/treediff/DiffWindow.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/windows/fuse/FuseWindow.h"
#include "gui/windows/gc/GcWindow.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/windows/repair/RepairWindow.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/icons/SidebarIconTemplates.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/composition/ServiceFactory.h"
#include "gui/kit/filestab/FilesTabPresenter.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/shell/App.h"
#include "gui/shell/MainWindow.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

using namespace kovra::gui;

namespace {

bool Capture(QWidget& window, const QString& path) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QCoreApplication::processEvents();
  return window.grab().save(path);
}

// Waits up to `timeoutMs` for what a picture is to show. The picture is taken all the same when
// it does not come; the note names the one that may show its window unfinished.
void AwaitReady(const std::function<bool()>& ready, int timeoutMs, const char* what) {
  if (!QTest::qWaitFor(ready, timeoutMs)) {
    std::fprintf(stderr, "The %s was not ready within %d ms; its picture may show it unfinished.\n", what,
                 timeoutMs);
  }
}

// The window drawn at its minimum size, then given its size back; reports the file written.
bool CaptureAtMinimumSize(QWidget& window, const QString& path) {
  const QSize normal = window.size();
  window.resize(window.minimumSize());
  const bool written = Capture(window, path);
  window.resize(normal);
  if (!written) {
    std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

template <typename T>
T* Classed(T* widget, const QString& classes) {
  StyleClasses::Set(*widget, classes.split(u' '));
  return widget;
}

// A button shown pressed.
VectorIconButton* Pressed(VectorIconButton* button) {
  button->setDown(true);
  return button;
}

QWidget* BuildControlSheet() {
  auto* sheet = new QDialog();
  sheet->setWindowTitle(QStringLiteral("Kovra - theme"));
  auto* grid = new QGridLayout(sheet);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setHorizontalSpacing(24);

  auto* texts = new QVBoxLayout();
  texts->addWidget(new QLabel(QStringLiteral("Text in the interface font")));
  texts->addWidget(Classed(new QLabel(QStringLiteral("KovraDim text")), "KovraDim"));
  texts->addWidget(Classed(new QLabel(QStringLiteral("KovraFaint text")), "KovraFaint"));
  texts->addWidget(Classed(new QLabel(QStringLiteral("HeaderMeta text")), "HeaderMeta"));
  texts->addWidget(
      Classed(new QLabel(QStringLiteral("/home/demo/project (HeaderMetaPath)")), "HeaderMetaPath"));
  texts->addWidget(Classed(new QLabel(QStringLiteral("20261217T072100123Z_0193 (KovraMono KovraDim)")),
                           "KovraMono KovraDim"));
  auto* badge = Classed(new QFrame(), "HeaderMetaBadge");
  auto* badgeLayout = new QHBoxLayout(badge);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  badgeLayout->addWidget(
      Classed(new QLabel(QStringLiteral("space main · 12 snapshots")), "HeaderMetaBadgeText"));
  auto* badgeRow = new QHBoxLayout();
  badgeRow->addWidget(badge);
  badgeRow->addStretch();
  texts->addLayout(badgeRow);
  texts->addWidget(Classed(new QFrame(), "KovraHeaderLine"));
  auto* edit = new QLineEdit(QStringLiteral("a text field"));
  texts->addWidget(edit);
  auto* combo = new QComboBox();
  combo->addItems({QStringLiteral("main"), QStringLiteral("feature"), QStringLiteral("archive")});
  ComboBoxMenuPaletteStyler::Attach(*combo);
  texts->addWidget(combo);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(new QPushButton(QStringLiteral("Button")));
  auto* toggle = new QPushButton(QStringLiteral("Toggle on"));
  toggle->setCheckable(true);
  toggle->setChecked(true);
  buttons->addWidget(toggle);
  auto* chrome = Classed(new VectorIconButton(QStringLiteral("Menu")), "HeaderChromeButton");
  chrome->SetIconKey("IconMenu");
  chrome->setFixedSize(84, 30);
  buttons->addWidget(chrome);
  auto* chromeHover =
      Pressed(Classed(new VectorIconButton(QStringLiteral("Pressed")), "HeaderChromeButton"));
  chromeHover->SetIconKey("IconAutosaveSettings");
  chromeHover->setFixedSize(84, 30);
  buttons->addWidget(chromeHover);
  texts->addLayout(buttons);
  auto* tabs = new QTabWidget();
  tabs->addTab(new QWidget(), QStringLiteral("Files"));
  tabs->addTab(new QWidget(), QStringLiteral("Notes"));
  tabs->setFixedHeight(60);
  texts->addWidget(tabs);
  texts->addStretch();
  grid->addLayout(texts, 0, 0);

  auto* nav = new QVBoxLayout();
  nav->setSpacing(2);
  const struct {
    const char* label;
    const char* icon;
    const char* classes;
    bool pressed;
  } entries[] = {
      {"Working folder", "SidebarIconWorkingFolderTemplate", "SideNavButton", false},
      {"Save", "SidebarIconSaveTemplate", "SideNavButton", false},
      {"Extract (pressed)", "SidebarIconExtractTemplate", "SideNavButton", true},
      {"Verify", "SidebarIconVerifyTemplate", "SideNavButton", false},
      {"Repair", "SidebarIconRepairTemplate", "SideNavButton", false},
      {"Delete (danger, pressed)", "SidebarIconDeleteTemplate",
       "SideNavButton SideNavDangerButton", true},
  };
  for (const auto& entry : entries) {
    auto* button = Classed(new VectorIconButton(QString::fromUtf8(entry.label)),
                           QString::fromUtf8(entry.classes));
    button->setDown(entry.pressed);
    button->SetIconKey(entry.icon);
    nav->addWidget(button);
  }
  auto* panel = Classed(new QFrame(), "RepairActionFlyoutPanel");
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->setSpacing(0);
  auto* run = Classed(new VectorIconButton(QStringLiteral("Run")), "RepairActionFlyoutButton");
  run->SetIconKey("IconRun");
  panelLayout->addWidget(run);
  auto* dry = Pressed(
      Classed(new VectorIconButton(QStringLiteral("Dry run (pressed)")), "RepairActionFlyoutButton"));
  dry->SetIconKey("SidebarIconDryRunTemplate");
  panelLayout->addWidget(dry);
  auto* flyoutRow = new QHBoxLayout();
  flyoutRow->addWidget(panel);
  flyoutRow->addWidget(Classed(new QLabel(QStringLiteral("›")), "RepairActionChevron"));
  flyoutRow->addStretch();
  nav->addSpacing(8);
  nav->addLayout(flyoutRow);
  auto* list = Classed(new QListWidget(), "KovraNormalList");
  list->addItems({QStringLiteral("first snapshot"), QStringLiteral("selected snapshot"),
                  QStringLiteral("third snapshot")});
  list->setCurrentRow(1);
  list->setFixedHeight(80);
  nav->addWidget(list);
  auto* tree = Classed(new QTreeWidget(), "KovraPrimary");
  tree->setHeaderHidden(true);
  auto* folder = new QTreeWidgetItem(tree, {QStringLiteral("docs")});
  new QTreeWidgetItem(folder, {QStringLiteral("readme.txt")});
  auto* selected = new QTreeWidgetItem(folder, {QStringLiteral("notes.md")});
  auto* secondary = new QTreeWidgetItem(folder, {QStringLiteral("todo.md (KovraSecondary)")});
  secondary->setData(0, SelectionRoleItemDelegate::kRole, QStringLiteral("KovraSecondary"));
  tree->setItemDelegate(new SelectionRoleItemDelegate(tree));
  tree->setSelectionMode(QAbstractItemView::MultiSelection);
  tree->setFocusPolicy(Qt::NoFocus);
  tree->expandAll();
  tree->setCurrentItem(selected);
  secondary->setSelected(true);
  tree->setFixedHeight(96);
  nav->addWidget(tree);
  nav->addStretch();
  grid->addLayout(nav, 0, 1);
  sheet->resize(720, 460);
  return sheet;
}

// Every icon geometry and side-bar icon, large and at the size windows show them.
class IconSheet : public QWidget {
 public:
  IconSheet() {
    setWindowTitle(QStringLiteral("Kovra - icons"));
    setAutoFillBackground(true);
    resize(8 * 84 + 16, 6 * 84 + 16);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QColor text = ThemeBrushes::Color("KovraTextBrush");
    const QColor faint = ThemeBrushes::Color("KovraTextFaintBrush");
    int index = 0;
    const auto cell = [&](int i) { return QRect(8 + (i % 8) * 84, 8 + (i / 8) * 84, 80, 80); };
    for (const IconGeometryInfo& info : IconGeometries::All()) {
      const QRect box = cell(index++);
      IconGeometries::Paint(painter, info.Key, QRectF(box.left() + 16, box.top() + 4, 48, 48), text);
      IconGeometries::Paint(painter, info.Key, QRectF(box.left() + 32, box.top() + 56, 16, 16), faint);
    }
    for (const std::string_view key : SidebarIconTemplates::Keys()) {
      const QRect box = cell(index++);
      const SidebarIconTemplate* icon = SidebarIconTemplates::Find(key);
      icon->Paint(painter, QRectF(box.left() + 16, box.top() + 4, 48, 48), faint);
      icon->Paint(painter, QRectF(box.left() + 32, box.top() + 56, 16, 16), text);
    }
  }
};

// The main view on the demo workspace, its two newest snapshots selected (the newest primary),
// once all its reads have been applied.
MainWindow* BuildMainWindow() {
  auto* view = new MainView(GuiCompositionRoot::CreateMainViewComposition(),
                            WorkspacePickers{.PickFolder = [](QWidget*, const QString&) { return std::optional<QString>(); },
                                             .PickFiles = [](QWidget*, const QString&, const QString&) { return QStringList(); },
                                             .PickFolders = [](QWidget*, const QString&, const QString&) { return QStringList(); }});
  auto* window = new MainWindow(view);
  QSignalSpy loaded(view, &MainView::SnapshotsLoaded);
  view->ReloadAll(true);
  loaded.wait(10000);
  auto* list = view->findChild<QListView*>(QStringLiteral("SnapshotList"));
  if (list != nullptr && list->model()->rowCount() > 1) {
    QSignalSpy refreshed(view, &MainView::OverviewRefreshed);
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
    refreshed.wait(5000);
  }
  return window;
}

// The autosave strip as the main view's left column holds it (about 340 wide), switched on in a
// scratch workspace with its settings panel open, showing the given statuses.
class AutosaveStripSheet : public QWidget {
 public:
  AutosaveStripSheet(AutosaveSaveStatus save, AutosaveNoteStatus note)
      : index_(paths_, store_),
        settings_(paths_),
        action_(commands_, index_, log_),
        strip_(state_, settings_,
               [this](QWidget* owner, const QString& workspace, const QString& space,
                      const AutosaveGuiSettings& settings, const AutosaveStrip::AutosaveDone& done) {
                 action_.TryAutosave(owner, workspace, space, &settings, done);
               },
               [](const AutosaveStrip::Work&) { return false; },
               [] { return QStringLiteral("main"); }, this) {
    setWindowTitle(QStringLiteral("Kovra - autosave strip"));
    setAutoFillBackground(true);
    QDir(workspace_.path()).mkdir(QStringLiteral(".kovra"));
    state_.SetWorkspacePath(workspace_.path());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(&strip_);
    layout->addStretch();
    strip_.LoadAutosaveSettingsForWorkspace(workspace_.path());
    strip_.Toggle()->click();
    strip_.IntervalCombo()->setCurrentText(QStringLiteral("5"));
    strip_.SettingsButton()->click();
    const QDateTime at(QDate(2026, 12, 17), QTime(14, 5));
    strip_.SetAutosaveSaveStatus(save, at);
    strip_.SetAutosaveNoteStatus(note, at);
    resize(372, 260);
  }
  ~AutosaveStripSheet() override { strip_.StopAutosaveTimer(true); }

  // The settings panel has slid fully open.
  bool PanelOpen() const { return strip_.PanelOffset() == 0; }

 private:
  QTemporaryDir workspace_;
  AppStateService state_;
  KovraGuiPathService paths_;
  SqliteGuiManifestStore store_{paths_};
  WorkspaceSnapshotIndexService index_;
  AutosaveGuiSettingsService settings_;
  AutosaveLogService log_;
  CommandService commands_{2000};
  WorkspaceAutosaveAction action_;
  AutosaveStrip strip_;
};

// The activity, configuration, space and snapshot deletion windows on the demo workspace, each
// once its first load has been applied; the deletion window with two snapshots selected.
bool CaptureWorkspaceWindows(const QDir& output, const char* theme, const QString& workspace) {
  const MainViewComposition composition = GuiCompositionRoot::CreateMainViewComposition();
  const auto capture = [&](QWidget& window, const char* file) {
    const QString path = output.filePath(QStringLiteral("%1-%2.png").arg(file, theme));
    if (!Capture(window, path)) {
      std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    window.hide();
    return true;
  };
  ActivityWindow activity;
  activity.SetContext(GuiCompositionRoot::CreateActivityWindowComposition(), workspace);
  if (!capture(activity, "activity-window")) return false;
  // A failed run selected, its details filled in.
  if (auto* list = activity.findChild<QListWidget*>(QStringLiteral("ActivityList")); list && list->count() > 0) {
    list->setCurrentRow(0);
  }
  if (!capture(activity, "activity-window-selected")) return false;

  ConfigWindow config;
  config.SetConfigAction(composition.Actions.WorkspaceConfig.get());
  config.SetWorkspacePath(workspace);
  config.SetZstdLevelUi(4);
  config.SetParallelUi(8);
  if (!capture(config, "config-window")) return false;

  SpaceWindow spaces(workspace, composition.Actions.WorkspaceEditSpace.get());
  spaces.show();
  AwaitReady([&] { return !spaces.Items().empty(); }, 5000, "space window");
  if (!capture(spaces, "space-window")) return false;

  const MainViewServices& services = composition.Services;
  DeleteSnapshotsWindow remove(services.State, services.Paths, services.IndexService, services.Commands,
                               workspace, QStringLiteral("main"));
  QSignalSpy loaded(&remove, &DeleteSnapshotsWindow::SnapshotsLoaded);
  remove.show();
  loaded.wait(5000);
  if (auto* list = remove.findChild<QListView*>(QStringLiteral("SnapshotList")); list && list->model()->rowCount() > 1) {
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::Select);
  }
  return capture(remove, "delete-snapshots-window");
}

// A diff report of the demo workspace's kind: two snapshots of "main" with each list filled.
DiffResultWindowRequest DemoDiffRequest(const QString& workspace) {
  QString error;
  const QString json = QStringLiteral(R"({"space": "main", "left": "@2", "right": "@0", "prefix": null,
      "summary": {"rightOnly": 1, "leftOnly": 2, "changed": 12, "unchanged": 1234},
      "rightOnly": ["data/blob.bin"], "leftOnly": ["docs/old-notes.txt", "docs/drafts/outline.md"],
      "changed": ["docs/readme.txt", "data/part-1.txt", "data/part-10.txt", "data/part-11.txt", "data/part-12.txt",
        "data/archive/2026/december/very/deeply/nested/folder/with/a/long/name/that/does/not/fit/the/row/report-final-v2.txt"],
      "truncated": true, "limit": 6})");
  return DiffResultParser::TryBuildWindowRequest(workspace, QStringLiteral("kovra diff main @2 @0 --json --limit 6"),
                                                 json, error)
      .value_or(DiffResultWindowRequest{});
}

}  // namespace

// The diff set-up window for the newest "main" snapshot: against the working folder with the
// command preview open, and against the newest "dev" snapshot.
bool CaptureDiffWindows(const QDir& output, const char* theme, const QString& workspace) {
  const WorkspaceSnapshotIndexService index(ServiceFactory::Paths(), ServiceFactory::ManifestStore());
  const auto newest = [&](const char* space) {
    const std::vector<SnapshotListItem> items = index.ListSnapshots(workspace.toStdString(), space);
    return items.empty() ? QString() : QString::fromStdString(items.front().SnapshotId());
  };
  DiffRequest request;
  request.WorkspaceRoot = workspace;
  request.Left.Kind = QStringLiteral("snapshot");
  request.Left.Space = QStringLiteral("main");
  request.Left.SnapshotId = newest("main");
  request.Right.Kind = QStringLiteral("workspace");
  request.IsDirectory = true;
  DiffWindow againstFolder(request, GuiCompositionRoot::CreateDiffWindowComposition());
  if (auto* preview = againstFolder.findChild<QPushButton*>(QStringLiteral("CommandPreviewButton"))) preview->click();
  request.Right.Kind = QStringLiteral("snapshot");
  request.Right.Space = QStringLiteral("dev");
  request.Right.SnapshotId = newest("dev");
  DiffWindow againstSnapshot(request, GuiCompositionRoot::CreateDiffWindowComposition());
  // The snapshot picker fills once its read of the repository has ended.
  if (auto* snapshots = againstSnapshot.findChild<QComboBox*>(QStringLiteral("RightSnapshotCombo"))) {
    AwaitReady([snapshots] { return snapshots->count() > 0; }, 10000, "snapshot picker");
  }
  const std::pair<QWidget*, const char*> shots[] = {{&againstFolder, "diff-setup"},
                                                    {&againstSnapshot, "diff-setup-snapshots"}};
  for (const auto& [widget, file] : shots) {
    const QString path = output.filePath(QStringLiteral("%1-%2.png").arg(file, theme));
    if (!Capture(*widget, path)) {
      std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
      return false;
    }
    std::printf("%s\n", qPrintable(path));
    widget->hide();
  }
  return true;
}

// The text comparison of two sample versions of a file as it opens, loaded: a snapshot's copy
// against the working file of the demo workspace, in a private temporary folder, shown the way
// the launchers show it.
bool CaptureTextDiff(const QString& workspace, const QString& path) {
  QTemporaryDir dir;
  const auto write = [&dir](const QString& name, const QByteArray& text) {
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
  };
  QByteArray left;
  QByteArray right;
  for (int i = 1; i <= 60; ++i) {
    const QByteArray line = "    record " + QByteArray::number(i) + " = load(\"part-" + QByteArray::number(i) + ".txt\");\n";
    if (i % 17 != 0) left += line;
    if (i % 11 == 0) {
      right += "    record " + QByteArray::number(i) + " = load(\"part-" + QByteArray::number(i) +
               ".txt\", verify: true);\n";
    } else {
      right += line;
    }
    if (i == 40) right += "    // the sample data ends here; the rest was generated\n";
  }
  if (!dir.isValid() || !write(QStringLiteral("snapshot.txt"), left) || !write(QStringLiteral("work.txt"), right)) {
    return false;
  }
  const WorkspaceSnapshotIndexService index(ServiceFactory::Paths(), ServiceFactory::ManifestStore());
  const auto snapshots = index.ListSnapshots(workspace.toStdString(), "main");
  TextDiffRequest request;
  request.WorkspaceRoot = workspace;
  request.Left = {dir.filePath(QStringLiteral("snapshot.txt")), QStringLiteral("data/records.txt"),
                  QStringLiteral("main"),
                  snapshots.empty() ? QStringLiteral("@0") : QString::fromStdString(snapshots.front().SnapshotId()),
                  true, std::nullopt};
  request.Right = {dir.filePath(QStringLiteral("work.txt")), QStringLiteral("data/records.txt"), {}, {}, false,
                   std::nullopt};
  auto* window = new TextDiffWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
  window->setAttribute(Qt::WA_DeleteOnClose);
  QSignalSpy loaded(window, &TextDiffWindow::LoadFinished);
  ComparisonWindowOpener::Show(window, nullptr);
  const bool captured = loaded.wait(10000) && Capture(*window, path);
  window->close();
  return captured;
}

int main(int argc, char** argv) {
  App app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: kovra_desktop_screenshots <output folder> <demo workspace>\n");
    return 2;
  }
  const QDir output(QString::fromLocal8Bit(argv[1]));
  app.Initialize();
  ServiceFactory::State().SetWorkspacePath(QString::fromLocal8Bit(argv[2]));
  const std::pair<AppThemeMode, const char*> themes[] = {{AppThemeMode::Dark, "dark"},
                                                          {AppThemeMode::Light, "light"}};
  for (const auto& [mode, name] : themes) {
    AppThemeService::ApplyTheme(&app, mode);
    std::unique_ptr<MainWindow> mainWindow(BuildMainWindow());
    MainWindow& window = *mainWindow;
    std::unique_ptr<QWidget> controls(BuildControlSheet());
    IconSheet icons;
    MessageWindow message;
    MessageWindowOptions options;
    options.Title = QStringLiteral("Confirm delete");
    options.Message = QStringLiteral("This will permanently delete this snapshot:\n") +
                      SnapshotListItem::DescribeSelector("20250305T090703123Z_01956b3a-1c2d-7e8f-9a0b-1c2d3e4f5a6b") +
                      QStringLiteral("\nThis cannot be undone.\nDo you want to continue?");
    options.Details = QStringLiteral("Working folder:\n/home/demo/project\n\nSpace:\nmain");
    options.Buttons = MessageWindowButtons::YesNo;
    options.Icon = MessageWindowIcon::Warning;
    message.Open(options);
    message.hide();
    MessageWindow messageDetails;
    messageDetails.Open(options);
    if (auto* details = messageDetails.findChild<QAbstractButton*>(QStringLiteral("DetailsButton"))) details->click();
    messageDetails.hide();
    ProgressWindow progress;
    progress.setWindowTitle(QStringLiteral("Saving..."));
    progress.AppendOutput(QStringLiteral("[run:0d3c] start: kovra save\nSaving (CAS). scanning.\n"));
    progress.FlushForTest(true);
    ProgressWindow progressDetails;
    progressDetails.setWindowTitle(QStringLiteral("Saving..."));
    progressDetails.AppendOutput(QStringLiteral("[run:0d3c] start: kovra save\nSaving (CAS). scanning.\n"));
    if (auto* details = progressDetails.findChild<QAbstractButton*>(QStringLiteral("DetailsButton"))) details->click();
    progressDetails.FlushForTest(true);
    DiffResultWindow diffResults(DemoDiffRequest(QString::fromLocal8Bit(argv[2])));
    DiffResultWindow diffResultsFiltered(DemoDiffRequest(QString::fromLocal8Bit(argv[2])));
    if (auto* toggle = diffResultsFiltered.findChild<QPushButton*>(QStringLiteral("CommandToggleButton"))) toggle->click();
    if (auto* filter = diffResultsFiltered.findChild<QLineEdit*>(QStringLiteral("FilterBox"))) filter->setText("part-1");
    CommandService windowCommands(2000);
    WorkspaceGcAction gcAction(windowCommands);
    GcWindow gc;
    gc.SetContext(&gcAction, ServiceFactory::State().WorkspacePath());
    WorkspaceRepairAction repairAction(windowCommands);
    RepairWindow repair;
    repair.SetContext(&ServiceFactory::RepairStore(), &repairAction, ServiceFactory::State().WorkspacePath(), QString());
    FuseWindow fuse(GuiCompositionRoot::CreateFuseWindowComposition());
    {
      // The lists first, then LEFT and RIGHT picked from them and one refused fuse.
      QSignalSpy reloaded(&fuse, &FuseWindow::ReloadFinished);
      reloaded.wait(5000);
      if (auto* list = fuse.findChild<QListView*>(QStringLiteral("SnapshotList")); list && list->model()->rowCount() > 1) {
        fuse.findChild<QPushButton*>(QStringLiteral("SetLeftButton"))->click();
        list->setCurrentIndex(list->model()->index(1, 0));
      }
    }
    const std::pair<QWidget*, const char*> shots[] = {{&window, "main-window"},
                                                      {&diffResults, "diff-results"},
                                                      {&diffResultsFiltered, "diff-results-filtered"},
                                                      {controls.get(), "theme-controls"},
                                                      {&icons, "icons"},
                                                      {&message, "message"},
                                                      {&messageDetails, "message-details"},
                                                      {&progress, "progress"},
                                                      {&progressDetails, "progress-details"},
                                                      {&gc, "gc-window"},
                                                      {&repair, "repair-window"},
                                                      {&fuse, "fuse-window"}};
    for (const auto& [widget, file] : shots) {
      const QString path = output.filePath(QStringLiteral("%1-%2.png").arg(file, name));
      if (!Capture(*widget, path)) {
        std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
        return 1;
      }
      std::printf("%s\n", qPrintable(path));
      // The main view again with its side pane open and the Notes tab shown.
      if (widget == &window) {
        if (auto* toggle = window.findChild<QPushButton*>(QStringLiteral("PaneToggleButton"))) toggle->click();
        auto* view = window.findChild<MainView*>();
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("DetailTabs"));
        if (view != nullptr && tabs != nullptr) {
          QSignalSpy noted(view, &MainView::NoteShown);
          tabs->setCurrentIndex(2);
          noted.wait(5000);
        }
        const QString notesPath = output.filePath(QStringLiteral("main-window-notes-%1.png").arg(name));
        if (!Capture(window, notesPath)) {
          std::fprintf(stderr, "Could not write %s.\n", qPrintable(notesPath));
          return 1;
        }
        std::printf("%s\n", qPrintable(notesPath));
        // The Files tab with the folder "data" selected.
        auto* files = view != nullptr ? view->findChild<FilesTabPresenter*>() : nullptr;
        auto* tree = window.findChild<QTreeView*>(QStringLiteral("FilesTree"));
        if (files != nullptr && tabs != nullptr && tree != nullptr) {
          QSignalSpy shown(files, &FilesTabPresenter::SnapshotShown);
          tabs->setCurrentIndex(1);
          if (tree->model()->rowCount() == 0) shown.wait(5000);
          const QModelIndex root = tree->model()->index(0, 0);
          for (int row = 0; row < tree->model()->rowCount(root); ++row) {
            const QModelIndex folder = tree->model()->index(row, 0, root);
            if (folder.data().toString() != QStringLiteral("data")) continue;
            QSignalSpy listed(files, &FilesTabPresenter::ListShown);
            tree->selectionModel()->setCurrentIndex(folder, QItemSelectionModel::ClearAndSelect);
            listed.wait(5000);
          }
          // One file of the folder selected too.
          if (auto* list = window.findChild<QListView*>(QStringLiteral("FilesList")); list && list->model()->rowCount() > 1) {
            list->selectionModel()->setCurrentIndex(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
          }
        }
        const QString filesPath = output.filePath(QStringLiteral("main-window-files-%1.png").arg(name));
        if (!Capture(window, filesPath)) {
          std::fprintf(stderr, "Could not write %s.\n", qPrintable(filesPath));
          return 1;
        }
        std::printf("%s\n", qPrintable(filesPath));
        if (tabs != nullptr) tabs->setCurrentIndex(0);
        // The main window at its minimum size, the side pane still open.
        if (!CaptureAtMinimumSize(window, output.filePath(QStringLiteral("main-window-minimum-%1.png").arg(name)))) {
          return 1;
        }
      }
      // The repair window again with its side pane open and the Repair flyout shown.
      if (widget == &repair) {
        // First at its minimum size with a repair set selected: the long ids in the inspector end in "…".
        if (auto* sets = repair.findChild<QListView*>(QStringLiteral("RepairSetList")); sets != nullptr && sets->model()->rowCount() > 0) {
          sets->setCurrentIndex(sets->model()->index(0, 0));
        }
        if (!CaptureAtMinimumSize(repair, output.filePath(QStringLiteral("repair-window-narrow-%1.png").arg(name)))) {
          return 1;
        }
        if (auto* toggle = repair.findChild<QPushButton*>(QStringLiteral("PaneToggleButton"))) toggle->click();
        if (auto* button = repair.findChild<QPushButton*>(QStringLiteral("RepairMissingChunksButton"))) button->click();
        const QString panePath = output.filePath(QStringLiteral("repair-window-pane-%1.png").arg(name));
        if (!Capture(repair, panePath)) {
          std::fprintf(stderr, "Could not write %s.\n", qPrintable(panePath));
          return 1;
        }
        std::printf("%s\n", qPrintable(panePath));
        if (auto* flyout = repair.findChild<QWidget*>(QStringLiteral("RepairFlyout"))) {
          const QString flyoutPath = output.filePath(QStringLiteral("repair-flyout-%1.png").arg(name));
          if (!Capture(*flyout, flyoutPath)) {
            std::fprintf(stderr, "Could not write %s.\n", qPrintable(flyoutPath));
            return 1;
          }
          std::printf("%s\n", qPrintable(flyoutPath));
          flyout->hide();
        }
      }
      // The combo box's list is a window of its own.
      if (auto* combo = widget == controls.get() ? widget->findChild<QComboBox*>() : nullptr) {
        combo->showPopup();
        QWidget* list = combo->view()->window();
        const QString listPath = output.filePath(QStringLiteral("combo-list-%1.png").arg(name));
        if (!Capture(*list, listPath)) {
          std::fprintf(stderr, "Could not write %s.\n", qPrintable(listPath));
          return 1;
        }
        std::printf("%s\n", qPrintable(listPath));
        combo->hidePopup();
      }
      widget->hide();
    }
    const QString textDiffPath = output.filePath(QStringLiteral("text-diff-%1.png").arg(name));
    if (!CaptureTextDiff(QString::fromLocal8Bit(argv[2]), textDiffPath)) {
      std::fprintf(stderr, "Could not write %s.\n", qPrintable(textDiffPath));
      return 1;
    }
    std::printf("%s\n", qPrintable(textDiffPath));
    const std::tuple<AutosaveSaveStatus, AutosaveNoteStatus, const char*> strips[] = {
        {AutosaveSaveStatus::Saved, AutosaveNoteStatus::Noted, "saved"},
        {AutosaveSaveStatus::Failed, AutosaveNoteStatus::Cancelled, "failed"},
        {AutosaveSaveStatus::NoChanges, AutosaveNoteStatus::Skipped, "unchanged"}};
    for (const auto& [save, note, state] : strips) {
      AutosaveStripSheet strip(save, note);
      strip.show();
      AwaitReady([&] { return strip.PanelOpen(); }, 10000, "autosave strip");
      const QString path = output.filePath(QStringLiteral("autosave-strip-%1-%2.png").arg(state, name));
      if (!Capture(strip, path)) {
        std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
        return 1;
      }
      std::printf("%s\n", qPrintable(path));
    }
    if (!CaptureWorkspaceWindows(output, name, QString::fromLocal8Bit(argv[2]))) return 1;
    if (!CaptureDiffWindows(output, name, QString::fromLocal8Bit(argv[2]))) return 1;
    {
      // The compare export window for one file of the demo workspace, its plan open and an
      // empty folder chosen.
      const QString demo = QString::fromLocal8Bit(argv[2]);
      CompareExportRequest request;
      request.WorkspaceRoot = demo;
      request.Left = {CompareExportSide::kNotMaterialized, "docs/readme.txt", "main", "@1", false, std::nullopt};
      request.Right = {demo + "/docs/readme.txt", "docs/readme.txt", {}, {}, false,
                       QFileInfo(demo + "/docs/readme.txt").size()};
      CompareExportWindow exportWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition());
      QTemporaryDir destination;
      exportWindow.DestinationPathBox()->setText(destination.path());
      exportWindow.ExportPlanButton()->click();
      const QString path = output.filePath(QStringLiteral("compare-export-%1.png").arg(name));
      if (!Capture(exportWindow, path)) {
        std::fprintf(stderr, "Could not write %s.\n", qPrintable(path));
        return 1;
      }
      std::printf("%s\n", qPrintable(path));
    }
  }
  return 0;
}
