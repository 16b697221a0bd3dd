// The main view's layout: the frame (menus, working-folder bar, side navigation, the splitter of
// the left column and the detail pane) and the two overlays, with the object names the view's code
// and the tests find the controls by.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/windows/mainview/MainView.h"
#include "gui/kit/controls/RuledSplitter.h"
#include "gui/kit/controls/SideNavigation.h"
#include "gui/kit/snapshot/SnapshotCardDelegate.h"
#include "gui/kit/snapshot/SnapshotDetailsPane.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

// A side-navigation button and the view's handler for its click.
struct MainViewNavEntry {
  // A plain aggregate, filled by position in the tables of BuildSideNavigation, so the order of
  // the strings there has to follow the fields of SideNavigation::Entry.
  SideNavigation::Entry button;
  // Bound to no object: the view is supplied only when the click is connected, which lets the
  // tables be static and shared by every view.
  void (MainView::*handler)();
};

}  // namespace

// The menus and context menus of this view get their commands through here. The menu owns the new
// action, and the returned pointer is for callers that add an object name, a shortcut or a check
// mark. A null handler gives an action that is connected to nothing.
QAction* MainView::AddMenuItem(QMenu* menu, const QString& text, void (MainView::*handler)(),
                               const QString& toolTip) {
  QAction* action = menu->addAction(text);
  if (!toolTip.isEmpty()) action->setToolTip(toolTip);
  // The lambda drops the checked flag that triggered carries, because the handlers take no
  // arguments. With the view as context object, the connection ends when the view is destroyed.
  if (handler != nullptr) connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return action;
}

// Builds the frame from top to bottom and then the overlays. It is meant to run once per view: the
// Build methods store the controls in members, which must not be used before this has run, and a
// second run would replace those pointers while the first controls still exist.
void MainView::InitializeComponent() {
  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(0, 0, 0, 0);
  frame->setSpacing(0);

  // Like most controls here it is created without a parent; adding it to a layout installed on a
  // widget hands it to that widget, which then deletes it. A control that is created but never
  // added would have no owner.
  auto* header = Named(new QFrame(), "HeaderBar", QStringLiteral("KovraHeaderLine"));
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(12, 8, 12, 8);
  headerLayout->setSpacing(0);
  auto* paneToggle = Named(new VectorIconButton(), "PaneToggleButton", QStringLiteral("HeaderChromeButton"));
  paneToggle->SetIconKey("IconMenu");
  paneToggle->setFixedSize(34, 30);
  paneToggle->setAccessibleName(QStringLiteral("Toggle navigation pane"));
  KovraToolTipFactory::SetText(*paneToggle, QStringLiteral("Toggle navigation pane"));
  connect(paneToggle, &QPushButton::clicked, this, [this] { OnPaneToggleClick(); });
  headerLayout->addWidget(paneToggle);
  headerLayout->addSpacing(10);
  headerLayout->addWidget(BuildMenuBar());
  // Takes the spare width, so the toggle button and the menu bar stay together at the left edge.
  headerLayout->addStretch(1);
  frame->addWidget(header);
  frame->addWidget(BuildWorkingFolderBar());

  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(BuildSideNavigation());
  auto* split = Named(new RuledSplitter(), "MainSplitter");
  QWidget* left = BuildLeftColumn();
  QWidget* detail = BuildDetailPane();
  // The two minimums add up to 680 pixels plus the splitter handle, and they win over the 2:3
  // division below when the window is narrow.
  left->setMinimumWidth(320);
  detail->setMinimumWidth(360);
  split->addWidget(left);
  split->addWidget(detail);
  // Later changes of the window width are shared out in the same 2:3 ratio as the starting sizes,
  // so both calls should be changed together.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  // The numbers act as weights, since the splitter scales them to the width it has. With 1000
  // pixels for the two panes, the left one gets 400 and the right one 600; with 700, the left
  // share would be 280, so its minimum of 320 applies.
  split->setSizes({2000, 3000});
  // Only the splitter has a stretch factor, so the side navigation keeps its own width and the
  // splitter takes the rest.
  body->addWidget(split, 1);
  // Joining the frame's layout is what makes the view the parent of the body's widgets. It has to
  // come before the overlays are created, because later children are stacked above earlier ones.
  frame->addLayout(body, 1);

  // A direct child of the view that is in no layout, so it floats over the frame and its position
  // and size have to be set explicitly.
  workspaceOverlay_ = Named(new QFrame(this), "WorkspaceOverlay", QStringLiteral("WorkspaceOverlay"));
  // Applies to the children too: clicks on the toast reach whatever lies below it.
  workspaceOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* toast = new QVBoxLayout(workspaceOverlay_);
  toast->setContentsMargins(14, 10, 14, 10);
  toast->setSpacing(4);
  auto* caption = new QHBoxLayout();
  caption->setSpacing(8);
  // A button class used only to draw an icon; the mouse cannot press it, because the whole toast
  // lets mouse events through.
  auto* marker = new VectorIconButton();
  marker->SetIconKey("IconWorkspaceMarker");
  StyleClasses::Set(*marker, {QStringLiteral("HeaderChromeButton")});
  marker->setFixedSize(14, 14);
  caption->addWidget(marker);
  caption->addWidget(StyledLabel(QStringLiteral("Workspace"), QStringLiteral("WorkspaceOverlayCaption")));
  caption->addStretch(1);
  toast->addLayout(caption);
  workspaceOverlayNameText_ =
      Named(new QLabel(), "WorkspaceOverlayNameText", QStringLiteral("WorkspaceOverlayName"));
  workspaceOverlayPathText_ =
      Named(new QLabel(), "WorkspaceOverlayPathText", QStringLiteral("WorkspaceOverlayPath"));
  toast->addWidget(workspaceOverlayNameText_);
  toast->addWidget(workspaceOverlayPathText_);
  // Caps the toast for long names and paths; a shorter text may still make it narrower.
  workspaceOverlay_->setMaximumWidth(760);
  // An explicit hide on a child persists when the parent is shown, so the toast does not appear
  // together with the window.
  workspaceOverlay_->hide();

  // Created after the workspace overlay, so it is stacked above both the toast and the frame.
  busyOverlay_ = Named(new QFrame(this), "BusyOverlay", QStringLiteral("BusyOverlay"));
  // It only dims the view during a command: clicks go through and it never takes the keys.
  busyOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Keyboard focus stays with the control that had it when the overlay appears, and tabbing skips
  // the overlay.
  busyOverlay_->setFocusPolicy(Qt::NoFocus);
  busyOverlay_->hide();
}

// Returns the bar without a parent; InitializeComponent puts it into the header, which then owns
// it. Many items call the same handlers as the side navigation, so a change in such a handler
// affects both places.
QMenuBar* MainView::BuildMenuBar() {
  auto* bar = Named(new QMenuBar(), "HeaderMenu", QStringLiteral("HeaderMenu"));
  // Keeps the bar inside the header on platforms such as macOS, where Qt would otherwise move it
  // to the system's menu bar and leave a gap here.
  bar->setNativeMenuBar(false);

  QMenu* file = bar->addMenu(QStringLiteral("&File"));
  QAction* open = AddMenuItem(file, QStringLiteral("Open Folder..."), &MainView::OnMenuOpenFolder,
                              QStringLiteral("Select the working folder (workspace root)."));
  open->setObjectName(QStringLiteral("MenuOpenFolder"));
  // Qt maps Ctrl to the Command key on macOS, so this one string serves all platforms.
  open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
  menuOpenRecent_ = Named(file->addMenu(QStringLiteral("Open Recent")), "MenuOpenRecent");
  // A disabled row, so the submenu has content before its handler has run for the first time.
  menuOpenRecent_->addAction(QStringLiteral("(Empty)"))->setEnabled(false);
  // aboutToShow comes just before each opening, so whatever the handler changes in the submenu is
  // already visible in that same opening.
  connect(menuOpenRecent_, &QMenu::aboutToShow, this, [this] { OnMenuOpenRecentSubmenuOpened(); });
  QAction* refresh = AddMenuItem(file, QStringLiteral("Refresh"), &MainView::OnMenuRefresh);
  refresh->setObjectName(QStringLiteral("MenuRefresh"));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  file->addSeparator();
  AddMenuItem(file, QStringLiteral("Exit"), &MainView::OnMenuExit);

  QMenu* workspace = bar->addMenu(QStringLiteral("&Workspace"));
  AddMenuItem(workspace, QStringLiteral("Initialize"), &MainView::OnMenuWorkspaceInitialize,
              QStringLiteral("Set up the workspace (create .kovra/)."));
  // Save is a submenu here, with the normal and the full scan as separate handlers; the side
  // navigation offers only the normal one.
  QMenu* save = workspace->addMenu(QStringLiteral("Save"));
  AddMenuItem(save, QStringLiteral("Save"), &MainView::OnMenuWorkspaceSave,
              QStringLiteral("Create a storage-efficient snapshot."));
  AddMenuItem(save, QStringLiteral("Save (Full Scan)"), &MainView::OnMenuWorkspaceSaveFull,
              QStringLiteral("Full scan: ignores cache and rescans all files (slow)."));
  AddMenuItem(workspace, QStringLiteral("Extract..."), &MainView::OnMenuWorkspaceExtract,
              QStringLiteral("Extract a snapshot to an external folder (must be empty)."));
  AddMenuItem(workspace, QStringLiteral("Space"), &MainView::OnMenuEditSpace,
              QStringLiteral("Space creates, renames, and configures Spaces."));
  AddMenuItem(workspace, QStringLiteral("Verify"), &MainView::OnMenuWorkspaceVerify,
              QStringLiteral("Check snapshot and CAS integrity."));
  // Diff and the Fuse, Delete and Restore items below use the OnSnapshot handlers, which get no
  // argument from the menu and so must find the snapshots they work on themselves.
  AddMenuItem(workspace, QStringLiteral("Diff"), &MainView::OnSnapshotDiff,
              QStringLiteral("Open Diff options. 1 snapshot = Snapshot vs Workspace, 2 snapshots = "
                             "Snapshot vs Snapshot."));
  AddMenuItem(workspace, QStringLiteral("Repair..."), &MainView::OnMenuWorkspaceRepair,
              QStringLiteral("Open Repair data status and maintenance view."));
  AddMenuItem(workspace, QStringLiteral("Activity..."), &MainView::OnMenuWorkspaceActivity,
              QStringLiteral("Open workspace activity history and recording controls."));
  AddMenuItem(workspace, QStringLiteral("Fuse"), &MainView::OnSnapshotFuse,
              QStringLiteral("Merge two snapshot histories and save the result as a new history in "
                             "the selected Space."));
  AddMenuItem(workspace, QStringLiteral("Delete"), &MainView::OnSnapshotDelete,
              QStringLiteral("Delete the selected snapshot."));
  AddMenuItem(workspace, QStringLiteral("Restore"), &MainView::OnSnapshotRestore,
              QStringLiteral("Overwrite the working folder with the selected snapshot (use with care, "
                             "rollback available)."));

  QMenu* setting = bar->addMenu(QStringLiteral("&Setting"));
  QMenu* theme = setting->addMenu(QStringLiteral("Theme"));
  // The three theme actions are kept in members so that their check marks can be changed after the
  // menu is built.
  menuThemeSystem_ = AddMenuItem(theme, QStringLiteral("System"), &MainView::OnMenuThemeSystem);
  menuThemeDark_ = AddMenuItem(theme, QStringLiteral("Dark"), &MainView::OnMenuThemeDark);
  menuThemeLight_ = AddMenuItem(theme, QStringLiteral("Light"), &MainView::OnMenuThemeLight);
  menuThemeSystem_->setObjectName(QStringLiteral("MenuThemeSystem"));
  menuThemeDark_->setObjectName(QStringLiteral("MenuThemeDark"));
  menuThemeLight_->setObjectName(QStringLiteral("MenuThemeLight"));
  // No QActionGroup joins them, so a click toggles only the item that was clicked. The marks of
  // the other two do not clear by themselves and must be set explicitly.
  for (QAction* item : {menuThemeSystem_, menuThemeDark_, menuThemeLight_}) item->setCheckable(true);
  setting->addSeparator();
  AddMenuItem(setting, QStringLiteral("Edit Config..."), &MainView::OnMenuWorkspaceConfig);
  setting->addSeparator();
  AddMenuItem(setting, QStringLiteral("Run GC (Clean up)"), &MainView::OnMenuWorkspaceGC);
  // QMenu shows no tooltips by default. The search is recursive and so reaches submenus such as
  // Save and Theme, but it has to stay last: a menu added after it would keep its tips hidden.
  for (QMenu* menu : bar->findChildren<QMenu*>()) menu->setToolTipsVisible(true);
  return bar;
}

// Two labels share the place after the badge: one for the path, hidden at first, and one for the
// state, which starts as "(not selected)".
QWidget* MainView::BuildWorkingFolderBar() {
  auto* bar = Named(new QFrame(), "WorkingFolderBar", QStringLiteral("KovraHeaderLine"));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(0);
  auto* badge = Named(new QPushButton(QStringLiteral("Working Folder")), "WorkingFolderBadge",
                      QStringLiteral("HeaderMetaBadgeButton"));
  badge->setAccessibleName(QStringLiteral("Select working folder"));
  badge->setCursor(Qt::PointingHandCursor);
  connect(badge, &QPushButton::clicked, this, [this] { OnMenuOpenFolder(); });
  layout->addWidget(badge, 0, Qt::AlignVCenter);
  layout->addSpacing(12);
  workingFolderPathText_ =
      Named(new QLabel(), "WorkingFolderPathText", QStringLiteral("HeaderMetaPath"));
  // With the Ignored policy the length of the text does not count in the layout, so a long path is
  // cut off instead of forcing the window to grow.
  workingFolderPathText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  workingFolderPathText_->hide();
  workingFolderStateText_ = Named(new QLabel(QStringLiteral("(not selected)")),
                                  "WorkingFolderStateText", QStringLiteral("HeaderMeta"));
  // The view's eventFilter sees the events of both labels before the labels do.
  for (QLabel* text : {workingFolderPathText_, workingFolderStateText_}) text->installEventFilter(this);
  // With stretch 1 against the trailing spacer's 0, a visible path takes all the spare width.
  // While it is hidden the spacer takes that width instead, and the state text stays next to the
  // badge.
  layout->addWidget(workingFolderPathText_, 1);
  layout->addWidget(workingFolderStateText_);
  layout->addStretch(0);

  // Makes a right click emit customContextMenuRequested in place of the default handling. The menu
  // is a child of the bar, so it lives as long as the lambda below can be called.
  bar->setContextMenuPolicy(Qt::CustomContextMenu);
  auto* menu = new QMenu(bar);
  AddMenuItem(menu, QStringLiteral("Select Working Folder..."), &MainView::OnMenuOpenFolder);
  AddMenuItem(menu, QStringLiteral("Show in File Manager"), &MainView::OnWorkspaceOpen);
  connect(bar, &QWidget::customContextMenuRequested, this,
          [bar, menu](const QPoint& at) { menu->popup(bar->mapToGlobal(at)); });
  return bar;
}

QWidget* MainView::BuildSideNavigation() {
  // The rows are passed to AddButton in this order. Several tips repeat the text of the menu bar
  // as separate literals, for example the one for Initialize, so a new wording has to be entered
  // in both places.
  static const MainViewNavEntry kUpper[] = {
      {{"NavWorkingFolderButton", "Select Folder", "SidebarIconWorkingFolderTemplate", "Select working folder",
        "Select the workspace root folder."},
       &MainView::OnMenuOpenFolder},
      {{"NavRevealButton", "Show Folder", "SidebarIconRevealTemplate", "Show working folder",
        "Open the working folder in the system file manager."},
       &MainView::OnWorkspaceOpen},
      {{"NavInitializeButton", "Initialize", "SidebarIconInitializeTemplate", "Initialize workspace",
        "Set up the workspace (create .kovra/)."},
       &MainView::OnMenuWorkspaceInitialize},
      {{"NavSaveButton", "Save", "SidebarIconSaveTemplate", "Save",
        "Create a deduplicated snapshot using CAS."},
       &MainView::OnMenuWorkspaceSave},
      {{"NavExtractButton", "Extract", "SidebarIconExtractTemplate", "Extract",
        "Extract a snapshot to an external folder (must be empty)."},
       &MainView::OnMenuWorkspaceExtract},
      {{"NavSpaceButton", "Space", "SidebarIconSpaceTemplate", "Space",
        "Space creates, renames, and configures Spaces."},
       &MainView::OnMenuEditSpace},
      {{"NavVerifyButton", "Verify", "SidebarIconVerifyTemplate", "Verify",
        "Check snapshot and CAS integrity."},
       &MainView::OnMenuWorkspaceVerify},
      {{"NavDiffButton", "Diff", "SidebarIconDiffTemplate", "Diff",
        "Open Diff options. 1 snapshot = Snapshot vs Workspace, 2 snapshots = Snapshot vs Snapshot."},
       &MainView::OnSnapshotDiff},
      {{"NavFuseButton", "Fuse", "SidebarIconFuseTemplate", "Fuse",
        "Merge two snapshot histories and save the result as a new history in the selected Space."},
       &MainView::OnSnapshotFuse},
      {{"NavRestoreButton", "Restore", "SidebarIconRestoreTemplate", "Restore",
        "Overwrite the working folder with the selected snapshot (use with care, rollback "
       "available)."},
       &MainView::OnSnapshotRestore},
      {{"NavRepairButton", "Repair", "SidebarIconRepairTemplate", "Repair",
        "Open Repair data status and maintenance view."},
       &MainView::OnMenuWorkspaceRepair},
  };
  // Kept out of the table above because it goes to SetFootButton and not through the AddButton
  // loop.
  static const MainViewNavEntry kDelete = {{"NavDeleteButton", "Delete", "SidebarIconDeleteTemplate", "Delete",
        "Delete the selected snapshot."},
       &MainView::OnSnapshotDelete};
  sideNavigation_ = new SideNavigation({.Pane = "RootSplitPane", .Scroll = "SideNavScroll", .Rule = "SideNavRule", .RightInset = 1});
  // Connects either kind of button in the same way. The handler is captured by value, since the
  // click comes long after the loop variable is gone.
  const auto wire = [this](VectorIconButton* button, void (MainView::*handler)()) {
    connect(button, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
  };
  for (const MainViewNavEntry& entry : kUpper) wire(sideNavigation_->AddButton(entry.button), entry.handler);
  wire(sideNavigation_->SetFootButton(kDelete.button), kDelete.handler);
  return sideNavigation_;
}

// Stacks the space selector, the autosave strip, the jump box, the problem line and the snapshot
// list. Only the list stretches, so the controls above it keep their height when the window grows.
QWidget* MainView::BuildLeftColumn() {
  auto* column = Named(new QWidget(), "LeftColumn");
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(0);
  layout->addWidget(StyledLabel(QStringLiteral("SPACE"), QStringLiteral("SectionCaption")));
  layout->addSpacing(6);
  spaceCombo_ = Named(new QComboBox(), "SpaceCombo");
  spaceCombo_->setFixedHeight(32);
  spaceCombo_->setAccessibleName(QStringLiteral("Space"));
  spaceCombo_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Owned by the combo box and built once; each right click shows the same menu again at the new
  // position.
  auto* spaceMenu = new QMenu(spaceCombo_);
  AddMenuItem(spaceMenu, QStringLiteral("Edit space ..."), &MainView::OnMenuEditSpace);
  connect(spaceCombo_, &QWidget::customContextMenuRequested, this,
          [this, spaceMenu](const QPoint& at) { spaceMenu->popup(spaceCombo_->mapToGlobal(at)); });
  ComboBoxMenuPaletteStyler::Attach(*spaceCombo_);
  layout->addWidget(spaceCombo_);
  // The autosave strip's place: switch, settings, countdown and status lines.
  autosaveStripHost_ = Named(new QWidget(), "AutosaveStripHost");
  auto* strip = new QVBoxLayout(autosaveStripHost_);
  // The gap above the strip belongs to the host, so hiding the host removes it as well, while the
  // 10 pixels added below the host remain.
  strip->setContentsMargins(0, 10, 0, 0);
  strip->setSpacing(0);
  layout->addWidget(autosaveStripHost_);
  layout->addSpacing(10);
  snapshotJumpBox_ = Named(new QLineEdit(), "SnapshotJumpBox");
  snapshotJumpBox_->setFixedHeight(32);
  snapshotJumpBox_->setPlaceholderText(QStringLiteral("Jump by id or date"));
  snapshotJumpBox_->setAccessibleName(QStringLiteral("Jump by id or date"));
  layout->addWidget(snapshotJumpBox_);
  layout->addSpacing(10);
  snapshotList_ = Named(new QListView(), "SnapshotList", QStringLiteral("SnapshotCardList"));
  snapshotList_->setAccessibleName(QStringLiteral("Snapshots"));
  // A plain click toggles a card without a modifier key, which lets the user pick two snapshots
  // for Diff or Fuse. The mode itself sets no limit at two.
  snapshotList_->setSelectionMode(QAbstractItemView::MultiSelection);
  // Makes the scroll bar count pixels. MainViewReloader::RestoreScroll adds a pixel offset to the
  // bar's value, which would skip whole cards if the bar counted items.
  snapshotList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  snapshotList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lays the cards out again whenever the list is resized; with the horizontal bar switched off,
  // nothing could scroll to a part that is too wide.
  snapshotList_->setResizeMode(QListView::Adjust);
  // Delivers mouse moves also while no button is held down.
  snapshotList_->setMouseTracking(true);
  snapshotList_->setFrameShape(QFrame::NoFrame);
  // setModel does not take ownership, so the view is made the parent here. The same holds for the
  // delegate below, whose parent is the list.
  snapshotModel_ = new SnapshotListModel(this);
  snapshotList_->setModel(snapshotModel_);
  snapshotList_->setItemDelegate(new SnapshotCardDelegate(snapshotList_));
  snapshotList_->setContextMenuPolicy(Qt::CustomContextMenu);
  snapshotMenu_ = BuildSnapshotMenu();
  connect(snapshotList_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // A right click on empty space gives an invalid index with row -1, and no menu opens.
    const QModelIndex index = snapshotList_->indexAt(at);
    const SnapshotListItem* card = snapshotModel_->ItemAt(index.row());
    if (!index.isValid() || card == nullptr) return;
    // A copy, not the pointer: the menu stays open without blocking, and a reload may replace the
    // model's rows in the meantime. It is stored before the popup so that a chosen item finds the
    // right card.
    cardMenuSnapshot_ = *card;
    // A scroll area reports this position relative to its viewport, so mapping from the list
    // itself could be off by the frame.
    snapshotMenu_->popup(snapshotList_->viewport()->mapToGlobal(at));
  });
  // Sits above the list and takes no room while hidden. Its text can be selected, so a user can
  // copy the reason for a failed read.
  snapshotListProblem_ = Named(new QLabel(), "SnapshotListProblem", QStringLiteral("KovraDim"));
  snapshotListProblem_->setWordWrap(true);
  snapshotListProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  snapshotListProblem_->hide();
  layout->addWidget(snapshotListProblem_);
  layout->addWidget(snapshotList_, 1);
  return column;
}

// One menu serves all cards: the card that was clicked is in cardMenuSnapshot_, not in the items.
// Verify, Diff, Restore and Delete have OnCard handlers of their own here, while Fuse shares its
// handler with the menu bar.
QMenu* MainView::BuildSnapshotMenu() {
  auto* menu = Named(new QMenu(this), "SnapshotMenu");
  AddMenuItem(menu, QStringLiteral("Verify"), &MainView::OnCardVerify);
  AddMenuItem(menu, QStringLiteral("Diff"), &MainView::OnCardDiff);
  QMenu* repair = menu->addMenu(QStringLiteral("Repair Data..."));
  AddMenuItem(repair, QStringLiteral("Estimate..."), &MainView::OnSnapshotRepairEstimate);
  AddMenuItem(repair, QStringLiteral("Prepare..."), &MainView::OnSnapshotRepairPrepare);
  AddMenuItem(menu, QStringLiteral("Fuse..."), &MainView::OnSnapshotFuse);
  QMenu* autonote = menu->addMenu(QStringLiteral("AutoNote"));
  // The handlers take no arguments, so each pair of format and mode needs its own: two formats
  // times three modes make six.
  QMenu* standard = autonote->addMenu(QStringLiteral("Standard format"));
  AddMenuItem(standard, QStringLiteral("Append"), &MainView::OnSnapshotAutonoteStandardAppend);
  AddMenuItem(standard, QStringLiteral("Replace last AutoNote"), &MainView::OnSnapshotAutonoteStandardReplace);
  AddMenuItem(standard, QStringLiteral("Overwrite note"), &MainView::OnSnapshotAutonoteStandardOverwrite);
  QMenu* detail = autonote->addMenu(QStringLiteral("Detail format"));
  AddMenuItem(detail, QStringLiteral("Append"), &MainView::OnSnapshotAutonoteDetailAppend);
  AddMenuItem(detail, QStringLiteral("Replace last AutoNote"), &MainView::OnSnapshotAutonoteDetailReplace);
  AddMenuItem(detail, QStringLiteral("Overwrite note"), &MainView::OnSnapshotAutonoteDetailOverwrite);
  // Again one handler per combination: files or folders, each with a normal and a full scan.
  QMenu* scoped = menu->addMenu(QStringLiteral("Scoped Save"));
  AddMenuItem(scoped, QStringLiteral("Files..."), &MainView::OnSnapshotScopedSaveFiles);
  AddMenuItem(scoped, QStringLiteral("Files (Full scan)..."), &MainView::OnSnapshotScopedSaveFilesFull,
              QStringLiteral("Rehash selected files and keep other entries from the base snapshot."));
  AddMenuItem(scoped, QStringLiteral("Folders..."), &MainView::OnSnapshotScopedSaveFolders);
  AddMenuItem(scoped, QStringLiteral("Folders (Full scan)..."), &MainView::OnSnapshotScopedSaveFoldersFull,
              QStringLiteral("Rehash selected folders and keep other entries from the base snapshot."));
  menu->addSeparator();
  AddMenuItem(menu, QStringLiteral("Restore"), &MainView::OnCardRestore);
  AddMenuItem(menu, QStringLiteral("Delete"), &MainView::OnCardDelete);
  AddMenuItem(menu, QStringLiteral("Delete multiple..."), &MainView::OnSnapshotCleanup);
  // findChildren returns the submenus but not the menu itself. That is enough here, since the only
  // tips in this menu belong to items under Scoped Save.
  for (QMenu* sub : menu->findChildren<QMenu*>()) sub->setToolTipsVisible(true);
  return menu;
}

// Creates the right-hand pane and passes its request to open a note on to the view. The pane has
// no parent until the splitter adopts it.
QWidget* MainView::BuildDetailPane() {
  details_ = new SnapshotDetailsPane({.Margins = QMargins(16, 14, 16, 14), .SplitTotalSize = true, .NotesHelpLine = true});
  connect(details_, &SnapshotDetailsPane::NoteOpenRequested, this, [this] { OnNoteOpen(); });
  return details_;
}

}  // namespace kovra::gui
