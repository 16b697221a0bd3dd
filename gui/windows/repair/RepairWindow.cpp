/*
 * Shows the repair sets of one space with totals and details, and runs verify, repair, prune and
 * clear on them. SetContext must come first: it stores the reader and the action, then ReloadAll
 * fills the space list and ReloadRepairSets fills the cards, the summary and the selected details.
 * Commands go through RunOperation, which sets the busy flag and locks the controls until the
 * action reports its outcome through a callback. UpdateOperationState derives the enabled state of
 * the buttons from the busy flag, the selection and the row count, so it runs after a change to
 * one of these.
 */
#include "gui/windows/repair/RepairWindow.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/SideNavigation.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/kit/controls/RuledSplitter.h"
#include "gui/windows/repair/RepairActionFlyout.h"
#include "gui/windows/repair/RepairSetCardDelegate.h"
#include "gui/windows/repair/RepairSetListModel.h"
#include "gui/read/repository/SqliteGuiRepairStore.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

// Captions share one fixed width so that the values line up in a column across both sections.
constexpr int kInspectorLabelWidth = 300;
const QString kRepairWindowDash = QStringLiteral("\u2014");

}  // namespace

RepairWindow::RepairWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("RepairWindow"));
  setWindowTitle(QStringLiteral("Repair"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setMinimumSize(960, 680);
  resize(990, 690);
  // Creates the widgets, the selection model and the pop-ups that the connections below use, so it
  // has to run before them.
  BuildLayout();
  connect(refreshButton_, &QPushButton::clicked, this, [this] { ReloadAll(); });
  connect(spaceCombo_, &QComboBox::currentIndexChanged, this, [this] {
    // ReloadAll fills the combo box under this flag; reacting to those changes would overwrite the
    // current space and query the store for spaces nobody chose.
    if (fillingSpaces_) return;
    currentSpace_ = WorkspaceRepairAction::NormalizeSpace(spaceCombo_->currentText());
    ReloadRepairSets();
  });
  // The selection model belongs to the model set in BuildListColumn. Setting another model on the
  // list later would give it a new selection model and leave this connection on the old one.
  connect(setList_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { UpdateSelectedRepairSet(); });
  connect(verifyButton_, &QPushButton::clicked, this, [this] { VerifySelected(); });
  // Repair, Prune and Clear start nothing by themselves: they open their pop-up, whose entries
  // start the operation. Verify has no pop-up and runs directly.
  connect(repairButton_, &QPushButton::clicked, this, [this] { repairFlyout_->OpenBeside(*repairButton_); });
  connect(pruneButton_, &QPushButton::clicked, this, [this] { pruneFlyout_->OpenBeside(*pruneButton_); });
  connect(clearButton_, &QPushButton::clicked, this, [this] { clearFlyout_->OpenBeside(*clearButton_); });
  repairFlyout_->SetHandlers([this] { DryRunSelected(); }, [this] { RepairSelected(); });
  pruneFlyout_->SetHandlers([this] { PruneCurrentSpaceDryRun(); }, [this] { PruneCurrentSpace(); });
  clearFlyout_->SetHandlers([this] { ClearCurrentSpaceDryRun(); }, [this] { ClearCurrentSpace(); });
  SetSelectedDetailsEmpty();
}

RepairWindow::~RepairWindow() = default;

// Both pointers are checked before a member changes, so a rejected call leaves the former context
// in place. The window does not take ownership: the reader and the action must stay alive as long
// as it uses them. A failure while loading goes on to the caller.
void RepairWindow::SetContext(SqliteGuiRepairStore* store, WorkspaceRepairAction* repairAction,
                              const QString& workspaceRoot, const QString& space) {
  if (store == nullptr) throw ArgumentError("The repair-data reader is missing.", "store");
  if (repairAction == nullptr) throw ArgumentError("The repair action is missing.", "repairAction");
  store_ = store;
  action_ = repairAction;
  workspaceRoot_ = workspaceRoot.trimmed();
  // Set before ReloadAll, which selects this space in the combo box.
  currentSpace_ = WorkspaceRepairAction::NormalizeSpace(space);
  workspacePathText_->setText(workspaceRoot_.isEmpty() ? QStringLiteral("(no working folder)") : workspaceRoot_);
  ReloadAll();
}

void RepairWindow::BuildLayout() {
  auto* grid = new QVBoxLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->addWidget(BuildHeader());
  auto* body = new QHBoxLayout();
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(BuildSidePane());
  auto* split = Named(new RuledSplitter(), "RepairContentSplitter");
  QWidget* list = BuildListColumn();
  QWidget* details = BuildDetailColumn();
  list->setMinimumWidth(340);
  details->setMinimumWidth(420);
  split->addWidget(list);
  split->addWidget(details);
  // Neither column can be dragged shut; the minimum widths above bound how far the divider goes.
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  // The sizes are proportions, not pixels: the splitter scales them to the space it has. With 900
  // px for the columns they start at 360 and 540, and the stretch factors share out later width
  // changes 2 to 3.
  split->setSizes({2000, 3000});
  body->addWidget(split, 1);
  grid->addLayout(body, 1);
}

QWidget* RepairWindow::BuildHeader() {
  auto* header = Named(new QFrame(), "RepairHeader", QStringLiteral("KovraHeaderLine"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(0);
  auto* toggle = Named(new VectorIconButton(), "PaneToggleButton", QStringLiteral("HeaderChromeButton"));
  toggle->SetIconKey("IconMenu");
  toggle->setFixedSize(34, 30);
  toggle->setAutoDefault(false);
  toggle->setAccessibleName(QStringLiteral("Toggle navigation pane"));
  KovraToolTipFactory::SetText(*toggle, QStringLiteral("Toggle navigation pane"));
  connect(toggle, &QPushButton::clicked, this, [this] { OnPaneToggleClick(); });
  row->addWidget(toggle);
  row->addSpacing(10);
  auto* badge = Named(new QFrame(), "WorkingFolderBadge", QStringLiteral("HeaderMetaBadge"));
  auto* badgeRow = new QHBoxLayout(badge);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->addWidget(StyledLabel(QStringLiteral("Working Folder"), QStringLiteral("HeaderMetaBadgeText")));
  row->addWidget(badge, 0, Qt::AlignVCenter);
  row->addSpacing(12);
  workspacePathText_ = Named(new QLabel(), "WorkspacePathText", QStringLiteral("HeaderMetaPath"));
  // A long path is cut at the window's edge instead of widening the window.
  workspacePathText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(workspacePathText_, 1, Qt::AlignVCenter);
  return header;
}

// Prepares a navigation button of this window. It starts disabled because no context is set yet;
// UpdateOperationState enables it later. With `chevron` the button gets a mark at its right edge,
// telling that it opens a pop-up. sideNavigation_ must exist already, as the mark is registered
// with it.
VectorIconButton* RepairWindow::AddSideButton(VectorIconButton* button, bool chevron) {
  button->setAutoDefault(false);
  button->setEnabled(false);
  if (chevron) {
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 8, 0);
    row->addStretch(1);
    auto* mark = StyledLabel(QStringLiteral("\u203A"), QStringLiteral("RepairActionChevron"), button);
    // "PruneButton" gives "PruneChevron".
    mark->setObjectName(button->objectName().replace(QStringLiteral("Button"), QString()) + QStringLiteral("Chevron"));
    // The mark lies on top of the button, so without this a click on it would not reach the
    // button.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    sideNavigation_->ShowOnlyWhenOpen(mark);
  }
  return button;
}

QWidget* RepairWindow::BuildSidePane() {
  // Created before the buttons, since AddSideButton uses it as well.
  sideNavigation_ =
      new SideNavigation({.Pane = "RepairSidePane", .Scroll = "RepairSideScroll", .Rule = "RepairSideFoot"});
  verifyButton_ = AddSideButton(sideNavigation_->AddButton({"VerifyRepairButton", "Verify", "SidebarIconVerifyTemplate",
                                                            "Verify repair data",
                                                            "Check selected repair set integrity."}),
                                false);
  repairButton_ = AddSideButton(
      sideNavigation_->AddButton({"RepairMissingChunksButton", "Repair", "SidebarIconRepairTemplate",
                                  "Repair missing chunks", "Choose Dry Run or Run for restoring recoverable chunks."}),
      true);
  pruneButton_ = AddSideButton(
      sideNavigation_->AddButton({"PruneButton", "Prune", "SidebarIconPruneTemplate", "Prune repair data",
                                  "Choose Dry Run or Run for orphaned or incomplete repair data."}),
      true);
  clearButton_ = AddSideButton(
      sideNavigation_->SetFootButton({"ClearButton", "Clear", "SidebarIconDeleteTemplate", "Clear repair data",
                                      "Choose Dry Run or Run for clearing repair data in this space."}),
      true);
  // The window is the parent of the pop-ups, so they are destroyed with it. Only Clear gets the
  // danger look on its Run entry.
  repairFlyout_ = new RepairActionFlyout(QStringLiteral("Repair"), false, this);
  pruneFlyout_ = new RepairActionFlyout(QStringLiteral("Prune"), false, this);
  clearFlyout_ = new RepairActionFlyout(QStringLiteral("Clear"), true, this);
  return sideNavigation_;
}

QWidget* RepairWindow::BuildListColumn() {
  auto* column = new QWidget();
  auto* rows = new QVBoxLayout(column);
  rows->setContentsMargins(16, 14, 16, 14);
  rows->setSpacing(0);
  auto* caption = StyledLabel(QStringLiteral("SPACE"), QStringLiteral("RepairLabel"));
  rows->addWidget(caption);
  rows->addSpacing(6);
  auto* spaceRow = new QHBoxLayout();
  spaceRow->setSpacing(8);
  spaceCombo_ = Named(new QComboBox(), "SpaceCombo");
  spaceCombo_->setFixedHeight(32);
  spaceCombo_->setMinimumWidth(0);
  // With an ignored width hint a long space name cannot widen the column.
  spaceCombo_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  spaceCombo_->setAccessibleName(QStringLiteral("Space"));
  ComboBoxMenuPaletteStyler::Attach(*spaceCombo_);
  spaceRow->addWidget(spaceCombo_, 1);
  // The refresh glyph is a text arrow: it takes the button's colour in every state and theme.
  refreshButton_ = Named(new QPushButton(QStringLiteral("\u21BB")), "RefreshButton", QStringLiteral("RepairIconButton"));
  refreshButton_->setFixedSize(32, 32);
  refreshButton_->setAutoDefault(false);
  refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
  KovraToolTipFactory::SetText(*refreshButton_, QStringLiteral("Refresh"));
  spaceRow->addWidget(refreshButton_);
  rows->addLayout(spaceRow);
  rows->addSpacing(10);
  setList_ = Named(new QListView(), "RepairSetList", QStringLiteral("RepairSetCardList"));
  setList_->setSelectionMode(QAbstractItemView::SingleSelection);
  setList_->setMouseTracking(true);
  // Cards are tall, so scrolling by pixels avoids jumps of a whole card.
  setList_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setList_->setAccessibleName(QStringLiteral("Repair data"));
  model_ = new RepairSetListModel(this);
  // This also creates the selection model that the constructor connects to.
  setList_->setModel(model_);
  // A view does not own its delegate, so the list is given as parent to have it destroyed along
  // with the list.
  setList_->setItemDelegate(new RepairSetCardDelegate(setList_));
  rows->addWidget(setList_, 1);
  return column;
}

// Appends a caption and value row to `section`, which must have a layout already, and returns the
// value label for the caller to keep and fill. `name` becomes the object name of the value label,
// not of the row.
QLabel* RepairWindow::AddDetailRow(QWidget* section, const QString& label, const char* name,
                                   bool selectable, bool mono) {
  auto* row = new QFrame(section);
  StyleClasses::Set(*row, {QStringLiteral("RepairInspectorRow")});
  auto* columns = new QHBoxLayout(row);
  columns->setContentsMargins(0, 8, 0, 8);
  columns->setSpacing(0);
  auto* caption = StyledLabel(label, QStringLiteral("RepairInspectorLabel"), row);
  caption->setFixedWidth(kInspectorLabelWidth);
  columns->addWidget(caption);
  // A cut value ends in "…", so a cut id never passes for a whole one.
  auto* value = Named(new ElidedLabel(row), name,
                      mono ? QStringLiteral("RepairInspectorMonoValue") : QStringLiteral("RepairInspectorValue"));
  if (selectable) value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  columns->addWidget(value, 1);
  section->layout()->addWidget(row);
  return value;
}

QWidget* RepairWindow::BuildDetailColumn() {
  auto* scroll = Named(new QScrollArea(), "RepairDetailScroll", QStringLiteral("OverviewScroll"));
  // The content follows the width of the scroll area. Together with the hidden horizontal bar this
  // makes long values shorten instead of running out of view.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget();
  auto* sections = new QVBoxLayout(content);
  sections->setContentsMargins(24, 24, 24, 0);
  sections->setSpacing(18);
  // Adds a titled block to the column and returns it with its layout in place, ready for
  // AddDetailRow.
  const auto section = [&](const QString& title) {
    auto* box = new QWidget(content);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(StyledLabel(title, QStringLiteral("RepairInspectorSectionTitle"), box));
    stack->addSpacing(8);
    sections->addWidget(box);
    return box;
  };
  QWidget* summary = section(QStringLiteral("SUMMARY"));
  summaryRepairSets_ = AddDetailRow(summary, QStringLiteral("Repair sets"), "SummaryRepairSetsText", false, false);
  summaryComplete_ = AddDetailRow(summary, QStringLiteral("Complete"), "SummaryCompleteText", false, false);
  summaryShardBytes_ = AddDetailRow(summary, QStringLiteral("Repair shard bytes"), "SummaryRepairShardBytesText", false, false);
  summarySourcePhysical_ = AddDetailRow(summary, QStringLiteral("Source CAS physical"), "SummarySourceCasPhysicalText", false, false);
  summaryOverhead_ = AddDetailRow(summary, QStringLiteral("Overhead"), "SummaryOverheadText", false, false);
  QWidget* selected = section(QStringLiteral("SELECTED REPAIR SET"));
  selectedId_ = AddDetailRow(selected, QStringLiteral("ID"), "SelectedIdText", true, true);
  selectedSnapshot_ = AddDetailRow(selected, QStringLiteral("Snapshot"), "SelectedSnapshotText", true, true);
  selectedSpace_ = AddDetailRow(selected, QStringLiteral("Space"), "SelectedSpaceText", true, false);
  selectedStatus_ = AddDetailRow(selected, QStringLiteral("Status"), "SelectedStatusText", true, false);
  selectedCreated_ = AddDetailRow(selected, QStringLiteral("Created"), "SelectedCreatedText", true, false);
  selectedCompleted_ = AddDetailRow(selected, QStringLiteral("Completed"), "SelectedCompletedText", true, false);
  selectedSourceChunks_ = AddDetailRow(selected, QStringLiteral("Source chunks"), "SelectedSourceChunksText", true, false);
  selectedShardBytes_ = AddDetailRow(selected, QStringLiteral("Repair shard bytes"), "SelectedRepairShardBytesText", true, false);
  // Takes the spare height, so the sections stay at the top of a tall window.
  sections->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// Refills the space list, keeps the current space chosen and then loads its sets. Without a store,
// before SetContext, it does nothing.
void RepairWindow::ReloadAll() {
  if (store_ == nullptr) return;
  // Filling the combo box changes its index. With spaces "alpha" and "main" and "main" current,
  // addItems makes "alpha" the current entry; unmuted, the handler would store "alpha" as the
  // current space before the line that looks up "main".
  fillingSpaces_ = true;
  try {
    QStringList spaces;
    for (const std::string& space : store_->ListSpaces(workspaceRoot_.toStdString())) {
      spaces << QString::fromStdString(space);
    }
    // The current space is always listed, first when repair.db has none of it.
    if (!spaces.contains(currentSpace_, Qt::CaseSensitive)) spaces.prepend(currentSpace_);
    spaceCombo_->clear();
    spaceCombo_->addItems(spaces);
    spaceCombo_->setCurrentIndex(std::max<qsizetype>(0, spaces.indexOf(currentSpace_)));
  } catch (...) {
    // The flag is cleared on failure too; left set, it would make the combo box ignore the user's
    // choices from then on.
    fillingSpaces_ = false;
    throw;
  }
  fillingSpaces_ = false;
  // The handler was muted during the filling, so the sets are loaded here, once.
  ReloadRepairSets();
}

// Loads the sets of the chosen space and brings cards, totals, details and buttons in line with
// them. The first set becomes the selected one, whichever was selected before.
void RepairWindow::ReloadRepairSets() {
  if (store_ == nullptr) return;
  if (spaceCombo_->currentIndex() >= 0) {
    currentSpace_ = WorkspaceRepairAction::NormalizeSpace(spaceCombo_->currentText());
  }
  // The query comes before the model and labels change, so if it throws, the former rows stay on
  // show.
  const std::vector<GuiRepairSetRow> rows =
      store_->ListRepairSets(workspaceRoot_.toStdString(), currentSpace_.toStdString());
  std::vector<RepairSetListItem> items;
  items.reserve(rows.size());
  for (const GuiRepairSetRow& row : rows) items.emplace_back(row);
  // Stored before a row is selected: selecting leads through UpdateSelectedRepairSet to
  // UpdateOperationState, which reads this count.
  rowCount_ = static_cast<int>(items.size());
  model_->SetItems(std::move(items));
  if (rowCount_ > 0) setList_->setCurrentIndex(model_->index(0));
  UpdateSummary(rows);
  // A model reset does not send selectionChanged, so when the space has no sets nothing else would
  // clear the old details or disable the buttons.
  UpdateSelectedRepairSet();
}

// Adds up all sets of the space, incomplete ones included; completeness matters just for its own
// count. The overhead is the ratio of the sums, not an average of ratios: 100 of 1000 bytes and
// 300 of 9000 bytes give 400 of 10000, so 4.00%.
void RepairWindow::UpdateSummary(const std::vector<GuiRepairSetRow>& rows) {
  std::int64_t complete = 0;
  std::int64_t shardBytes = 0;
  std::int64_t sourceBytes = 0;
  for (const GuiRepairSetRow& row : rows) {
    if (row.IsComplete()) ++complete;
    shardBytes += row.RepairShardBytes;
    sourceBytes += row.SourceCasPhysicalBytes;
  }
  summaryRepairSets_->setText(OverviewFigures::FormatCount(static_cast<std::int64_t>(rows.size())));
  summaryComplete_->setText(OverviewFigures::FormatCount(complete));
  summaryShardBytes_->setText(OverviewFigures::FormatBytes(shardBytes));
  summarySourcePhysical_->setText(OverviewFigures::FormatBytes(sourceBytes));
  summaryOverhead_->setText(RepairSetListItem::FormatRatio(shardBytes, sourceBytes));
}

// Returns a pointer into the model's items, or null without a selection. It is valid until the
// next SetItems, so it must not be kept across a reload.
const GuiRepairSetRow* RepairWindow::SelectedRow() const {
  const QModelIndexList selected = setList_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return nullptr;
  const RepairSetListItem* item = model_->ItemAt(selected.front().row());
  return item ? &item->Row() : nullptr;
}

// Returns a copy, which a reload cannot invalidate. An incomplete set counts as no selection,
// which keeps Verify and Repair off it.
std::optional<GuiRepairSetRow> RepairWindow::GetSelectedCompleteRow() const {
  const GuiRepairSetRow* row = SelectedRow();
  if (row == nullptr || !row->IsComplete()) return std::nullopt;
  return *row;
}

void RepairWindow::UpdateSelectedRepairSet() {
  if (const GuiRepairSetRow* row = SelectedRow()) {
    selectedId_->setText(OverviewFigures::FormatCount(row->Id));
    selectedSnapshot_->setText(QString::fromStdString(row->SourceSnapshotId));
    selectedSpace_->setText(QString::fromStdString(row->Space));
    selectedStatus_->setText(QString::fromStdString(row->Status));
    selectedCreated_->setText(RepairSetListItem::FormatDbTime(row->CreatedAt));
    selectedCompleted_->setText(RepairSetListItem::FormatDbTime(row->CompletedAt));
    selectedSourceChunks_->setText(OverviewFigures::FormatCount(row->SourceChunkCount));
    selectedShardBytes_->setText(OverviewFigures::FormatBytes(row->RepairShardBytes));
  } else {
    SetSelectedDetailsEmpty();
  }
  // Verify and Repair depend on the selected set, so the buttons follow each change of the
  // selection.
  UpdateOperationState();
}

// Changes the labels alone; the caller updates the buttons. In the constructor that is not needed,
// because they start disabled.
void RepairWindow::SetSelectedDetailsEmpty() {
  for (QLabel* value : {selectedId_, selectedSnapshot_, selectedSpace_, selectedStatus_,
                        selectedCreated_, selectedCompleted_, selectedSourceChunks_, selectedShardBytes_}) {
    value->setText(kRepairWindowDash);
  }
}

// Sets the enabled state of the controls from the current fields. While an operation runs
// everything here is locked, so neither the space, the selection nor the rows can be changed by
// the user under it.
void RepairWindow::UpdateOperationState() {
  const bool idle = !busy_;
  refreshButton_->setEnabled(idle);
  spaceCombo_->setEnabled(idle);
  setList_->setEnabled(idle);
  // Verify and Repair need a selected set that is complete.
  const bool setReady = idle && action_ != nullptr && GetSelectedCompleteRow().has_value();
  verifyButton_->setEnabled(setReady);
  repairButton_->setEnabled(setReady);
  // Prune and Clear work on the whole space: they need a working folder and at least one set,
  // which may be incomplete and need not be selected.
  const bool spaceReady = idle && action_ != nullptr && !workspaceRoot_.isEmpty() && rowCount_ > 0;
  pruneButton_->setEnabled(spaceReady);
  clearButton_->setEnabled(spaceReady);
}

bool RepairWindow::IsPaneOpen() const { return sideNavigation_->IsOpen(); }

void RepairWindow::OnPaneToggleClick() { sideNavigation_->SetOpen(!sideNavigation_->IsOpen()); }

// Brackets an operation: locks the window, then calls `start` at once with the function that ends
// it. `start` may return before the outcome is known, so its callback has to call `finished` on
// every path; otherwise the window stays locked.
void RepairWindow::RunOperation(const std::function<void(const Finished&)>& start) {
  busy_ = true;
  UpdateOperationState();
  // The action never calls back after the window closed or went: `this` is alive here.
  const Finished finished = [this] { EndOperation(); };
  // If `start` throws, the operation ends here, as no callback can be counted on. The busy check
  // covers a throw after `finished` was already called, so that the end is not handled twice.
  if (!ReportErrors([&] { start(finished); }) && busy_) EndOperation();
}

// Runs `work` and turns anything it throws into a message over this window. False means that it
// threw and that the user has been told, so callers need no message of their own.
bool RepairWindow::ReportErrors(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    UserMessages::Inform(this, QStringLiteral("Repair error"), UserMessages::ErrorMessageText(std::current_exception()),
                     UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
    return false;
  }
}

void RepairWindow::EndOperation() {
  // Cleared before close, so the window no longer counts as busy when it closes.
  busy_ = false;
  // Set by CloseIfNoRepairDataRemains during the operation that has just ended. The buttons are
  // not enabled again, as the window is going away.
  if (closingSelf_) {
    close();
    return;
  }
  UpdateOperationState();
}

// Checks the selected set and reloads the list if the check succeeded. The guards repeat the
// conditions of the button, so a call that comes another way does nothing when no complete set is
// selected or an operation is running.
void RepairWindow::VerifySelected() {
  const std::optional<GuiRepairSetRow> row = GetSelectedCompleteRow();
  if (!row || action_ == nullptr || busy_) return;
  // This lambda runs inside RunOperation, so it may refer to the local `row`. The outcome handler
  // can run later and therefore holds its own copy of `finished` and nothing of `row`.
  RunOperation([&](const Finished& finished) {
    // The space comes from the set's own row, not from the combo box.
    action_->TryVerifyRepair(this, workspaceRoot_, QString::fromStdString(row->Space),
                             QString::fromStdString(row->SourceSnapshotId), [this, finished](bool verified) {
                               // A reload that fails is reported inside ReportErrors, so
                               // `finished` is still called after it.
                               if (verified) ReportErrors([this] { ReloadRepairSets(); });
                               finished();
                             });
  });
}

void RepairWindow::DryRunSelected() {
  const std::optional<GuiRepairSetRow> row = GetSelectedCompleteRow();
  if (!row || action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    action_->TryDryRun(
        this, workspaceRoot_, QString::fromStdString(row->Space), QString::fromStdString(row->SourceSnapshotId),
        [this, finished](std::optional<RepairDryRunPreview> preview) {
          // Without a preview nothing is shown here and the operation just ends. The list is not
          // reloaded after a dry run.
          if (preview) ShowDryRunResult(*preview);
          finished();
        });
  });
}

void RepairWindow::ShowDryRunResult(const RepairDryRunPreview& preview) {
  // The action shows nothing for a dry run it could read: its result is shown here.
  const QString counts = QStringLiteral("Missing or corrupted chunks: %1\nRecoverable chunks: %2\nUnrecoverable chunks: %3")
                             .arg(OverviewFigures::FormatCount(preview.MissingOrCorruptedChunks),
                                  OverviewFigures::FormatCount(preview.RecoverableChunks),
                                  OverviewFigures::FormatCount(preview.UnrecoverableChunks));
  // One unrecoverable chunk is enough for the warning icon: 5 missing with 3 recoverable and 2
  // unrecoverable warns, 5 missing with 5 recoverable does not. The raw output goes into the
  // details.
  UserMessages::Inform(this, QStringLiteral("Repair dry run completed"), counts, preview.RawOutput,
                   preview.UnrecoverableChunks > 0 ? MessageWindowIcon::Warning : MessageWindowIcon::Info);
}

void RepairWindow::RepairSelected() {
  const std::optional<GuiRepairSetRow> row = GetSelectedCompleteRow();
  if (!row || action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    action_->TryRepairMissingChunks(
        this, workspaceRoot_, QString::fromStdString(row->Space), QString::fromStdString(row->SourceSnapshotId),
        [this, finished](std::optional<RepairRunPreview> repaired) {
          // The list is read again only when the action hands back a result; the reload selects
          // the first set again.
          if (repaired) ReportErrors([this] { ReloadRepairSets(); });
          finished();
        });
  });
}

// Works on the current space, so no set has to be selected. The outcome is ignored: whatever it
// is, the window is just unlocked.
void RepairWindow::PruneCurrentSpaceDryRun() {
  if (action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    action_->TryPruneDryRun(this, workspaceRoot_, currentSpace_, [finished](bool) { finished(); });
  });
}

void RepairWindow::PruneCurrentSpace() {
  if (action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    // The action asks for the confirmation. If it reports false, AfterRemoval skips the reload and
    // unlocks the window.
    action_->TryPruneWithConfirmation(this, workspaceRoot_, currentSpace_,
                                      [this, finished](bool pruned) { AfterRemoval(pruned, finished); });
  });
}

void RepairWindow::ClearCurrentSpaceDryRun() {
  if (action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    action_->TryClearCurrentSpaceDryRun(this, workspaceRoot_, currentSpace_, [finished](bool) { finished(); });
  });
}

// Takes the same path as PruneCurrentSpace: after a removal the spaces are read again and the
// window may close itself.
void RepairWindow::ClearCurrentSpace() {
  if (action_ == nullptr || busy_) return;
  RunOperation([&](const Finished& finished) {
    action_->TryClearCurrentSpaceWithConfirmation(this, workspaceRoot_, currentSpace_,
                                                  [this, finished](bool cleared) { AfterRemoval(cleared, finished); });
  });
}

// Common end of prune and clear. It reloads the spaces as well as the sets, because a removal can
// empty a whole space. `finished` comes last, since EndOperation reads the closing flag that the
// check may set. If the reload throws, the check is skipped and the window stays open, but it is
// still unlocked.
void RepairWindow::AfterRemoval(bool removed, const Finished& finished) {
  if (removed) {
    ReportErrors([this] {
      ReloadAll();
      CloseIfNoRepairDataRemains();
    });
  }
  finished();
}

// Looks at all spaces of the working folder, not just the current one, so clearing one space does
// not close the window while another still has repair data.
bool RepairWindow::HasAnyRepairData() const {
  return store_ != nullptr && !store_->ListSpaces(workspaceRoot_.toStdString()).empty();
}

void RepairWindow::CloseIfNoRepairDataRemains() {
  if (HasAnyRepairData()) return;
  MessageWindowOptions options;
  options.Title = QStringLiteral("No repair data");
  options.Message = QStringLiteral("No repair data remains.");
  options.Details = QStringLiteral("All repair data has been removed.\n\nCreate repair data from a snapshot again when needed.");
  options.Icon = MessageWindowIcon::Info;
  options.Buttons = MessageWindowButtons::Ok;
  UserMessages::ShowMessage(this, options);
  // The window closes once the operation's frame has ended.
  closingSelf_ = true;
}

bool RepairWindow::event(QEvent* event) {
  if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
    // Puts the keyboard focus on the card list when the window appears or becomes active again.
    // The zero timer waits until the current event has been handled, and with `this` as context
    // the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this] { setList_->setFocus(Qt::OtherFocusReason); });
  }
  return QDialog::event(event);
}

}  // namespace kovra::gui
