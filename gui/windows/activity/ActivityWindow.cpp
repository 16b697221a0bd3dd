/*
 * Shows a workspace's recorded activity page by page, with totals above, the selected entry's
 * details beside the list, and commands to verify, prune or clear it. The constructor only builds
 * and connects the widgets; SetContext supplies the stores and the path, and the first show loads
 * the data. Every later change, whether a refresh, a page move, a toggle or a finished operation,
 * ends in ReloadAll, which reads settings and status, fills the header and then the page. List
 * rows, entries_ and rowCells_ share one index, and a few flags keep programmatic changes from
 * acting like user input.
 */
#include "gui/windows/activity/ActivityWindow.h"

#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/windows/activity/ActivityColumnWidths.h"
#include "gui/windows/activity/ActivityWindowText.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/SideNavigation.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/controls/WrapAnywhereLabel.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

// Dynamic property that holds a row's selected look. UpdateRowLooks compares it with the list's
// selection to find the rows that have to be polished again.
constexpr const char* kActivityRowSelectedProperty = "rowSelected";
constexpr int kStateLeastWidth = 78;
constexpr int kDbSizeLeastWidth = 54;

QLabel* Elided(const char* name, const QString& classes) {
  return Named(new ElidedLabel(), name, classes);
}

// An elided label as wide as `width` while there is room, narrower (ending in "…") when not.
QLabel* ActivityElidedUpTo(const char* name, const QString& classes, int width) {
  auto* label = Named(new ElidedLabel(), name, classes);
  label->SetPreferredWidth(width);
  label->setMaximumWidth(width);
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return label;
}

// Sets `text` on a label that is at least `least` wide and never narrower than its text.
void SetActivityTextAtLeast(QLabel& label, const QString& text, int least) {
  // The text has to be set before the hint is read. The minimum is worked out anew each time, so
  // after a long text the label can shrink back to `least`.
  label.setText(text);
  label.setMinimumWidth(std::max(least, label.minimumSizeHint().width()));
}

ElidedLabel* ElidedText(const QString& text, const QString& classes) {
  auto* label = new ElidedLabel();
  label->setText(text);
  // Several style classes may be given in one string, separated by single spaces.
  StyleClasses::Set(*label, classes.split(u' '));
  return label;
}

constexpr int kColumnGap = 10;
constexpr int kRowPaddingX = 12;
// The two sevens are the top and bottom margins that BuildRow gives its layout; they leave 34 for
// the cells. Change them together.
constexpr int kRowHeight = 34 + 7 + 7;

// The seven cells of the header or of a row, kColumnGap apart, each as wide as ApplyColumnWidths
// makes it: header and rows lay out the same cells in the same widths, so each caption stands
// over its values, and no cell ever overlaps the next.
QHBoxLayout* Columns(const std::array<ElidedLabel*, ActivityColumnWidths::kCount>& cells) {
  auto* row = new QHBoxLayout();
  row->setSpacing(kColumnGap);
  for (ElidedLabel* cell : cells) {
    cell->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(cell);
  }
  return row;
}

// Translates the brush key chosen for a result into a style class. An unknown key gives an empty
// string, and BuildRow then uses the plain value look.
QString ResultClass(std::string_view brushKey) {
  if (brushKey == "KovraStatusSuccessBrush") return QStringLiteral("ActivityResultSuccess");
  if (brushKey == "KovraStatusFailureBrush") return QStringLiteral("ActivityResultFailure");
  if (brushKey == "KovraWarningTextBrush") return QStringLiteral("ActivityResultCanceled");
  return {};
}

// An entry whose short id is blank shows a compact form of its full id, so the last column still
// identifies it.
QString ShortIdOf(const GuiActivityEntry& entry) {
  const QString shortId = QString::fromStdString(entry.ShortId);
  return shortId.trimmed().isEmpty() ? ActivityWindowText::Compact(QString::fromStdString(entry.Id), 12) : shortId;
}

QString OrDash(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("-") : text; }

// One list row: the seven values of the entry in the header's columns; `cells` receives them.
QWidget* BuildRow(const GuiActivityEntry& entry, std::array<ElidedLabel*, ActivityColumnWidths::kCount>& cells) {
  auto* row = new QFrame();
  row->setObjectName(QStringLiteral("ActivityRow"));
  StyleClasses::Set(*row, {QStringLiteral("ActivityRow")});
  row->setMinimumHeight(kRowHeight);
  const QString result = QString::fromStdString(entry.Result);
  const QString resultClass = ResultClass(ActivityWindowText::ResultBrushKey(result));
  // The order must match the captions in BuildEntries and the indices of ActivityColumnWidths,
  // where 5 is the command. A negative display index leaves the first cell empty, while 0 shows as
  // "@0".
  cells = {
      ElidedText(entry.DisplayIndex < 0 ? QString() : QStringLiteral("@") + QString::number(entry.DisplayIndex),
                 QStringLiteral("ActivityMonoValue")),
      ElidedText(ActivityWindowText::FormatLocalTime(entry.StartedUtcTicks), QStringLiteral("ActivityValue")),
      ElidedText(ActivityWindowText::FormatResult(result),
                 resultClass.isEmpty() ? QStringLiteral("ActivityValue") : QStringLiteral("ActivityValue ") + resultClass),
      ElidedText(QString::number(entry.ExitCode), QStringLiteral("ActivityMonoValue")),
      ElidedText(ActivityWindowText::FormatDuration(entry.DurationMs), QStringLiteral("ActivityMonoValue")),
      ElidedText(OrDash(QString::fromStdString(entry.CommandLine)), QStringLiteral("ActivityValue")),
      ElidedText(ShortIdOf(entry), QStringLiteral("ActivityMonoValue")),
  };
  cells[0]->setObjectName(QStringLiteral("RowIndex"));
  cells[2]->setObjectName(QStringLiteral("RowResult"));
  cells[ActivityColumnWidths::kCommand]->setObjectName(QStringLiteral("RowCommand"));
  auto* layout = Columns(cells);
  layout->setContentsMargins(kRowPaddingX, 7, kRowPaddingX, 7);
  row->setLayout(layout);
  return row;
}

// A changed dynamic property does not restyle a widget by itself: style rules that depend on it
// are evaluated when the widget is polished. The children are included because their looks can
// depend on the row's property too.
void RepolishActivityRow(QWidget& widget) {
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
  for (QWidget* child : widget.findChildren<QWidget*>()) {
    child->style()->unpolish(child);
    child->style()->polish(child);
  }
}

}  // namespace

// The order matters: WireControls and the two calls after it use widgets that BuildLayout creates.
// No data is read here, because the stores arrive only with SetContext; until then the window
// shows dashes and "0 entries".
ActivityWindow::ActivityWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ActivityWindow"));
  setWindowTitle(QStringLiteral("Activity"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  resize(990, 690);
  setMinimumSize(960, 540);
  BuildLayout();
  WireControls();
  ClearSelectedEntry();
  UpdatePagingControls();
}

void ActivityWindow::BuildLayout() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(BuildHeader());
  root->addWidget(BuildStatistics());
  auto* body = new QHBoxLayout();
  body->setSpacing(0);
  body->addWidget(BuildSidePane());
  auto* splitter = Named(new QSplitter(Qt::Horizontal), "ActivityContentSplitter", QStringLiteral("ActivitySplitter"));
  splitter->setHandleWidth(1);
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(BuildEntries());
  splitter->addWidget(BuildDetails());
  // List and details share extra width 13 to 7, so 200 more pixels give 130 to the list and 70 to
  // the details. The start sizes below use the same ratio, and the splitter scales them to the
  // width it really has.
  splitter->setStretchFactor(0, 13);
  splitter->setStretchFactor(1, 7);
  splitter->setSizes({13 * 100, 7 * 100});
  body->addWidget(splitter, 1);
  root->addLayout(body, 1);
}

QWidget* ActivityWindow::BuildHeader() {
  auto* band = Named(new QFrame(), "ActivityHeaderBand", QStringLiteral("ActivityBand"));
  auto* layout = new QHBoxLayout(band);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setSpacing(0);
  paneToggle_ = Named(new VectorIconButton(), "PaneToggleButton", QStringLiteral("HeaderChromeButton"));
  paneToggle_->SetIconKey("IconMenu");
  paneToggle_->setFixedSize(34, 30);
  paneToggle_->setAccessibleName(QStringLiteral("Toggle maintenance pane"));
  KovraToolTipFactory::SetText(*paneToggle_, QStringLiteral("Toggle maintenance pane"));
  layout->addWidget(paneToggle_);
  layout->addSpacing(10);
  auto* badge = Named(new QFrame(), "WorkingFolderBadge", QStringLiteral("HeaderMetaBadge"));
  auto* badgeLayout = new QHBoxLayout(badge);
  badgeLayout->setContentsMargins(0, 0, 0, 0);
  badgeLayout->addWidget(StyledLabel(QStringLiteral("Working Folder"), QStringLiteral("HeaderMetaBadgeText")));
  layout->addWidget(badge, 0, Qt::AlignVCenter);
  layout->addSpacing(12);
  workspacePathText_ = Elided("WorkspacePathText", QStringLiteral("HeaderMetaPath"));
  layout->addWidget(workspacePathText_, 1, Qt::AlignVCenter);
  return band;
}

QWidget* ActivityWindow::BuildStatistics() {
  auto* band = Named(new QFrame(), "ActivityStatisticsBar", QStringLiteral("ActivityBand"));
  band->setFixedHeight(46);
  auto* layout = new QHBoxLayout(band);
  layout->setContentsMargins(20, 0, 20, 0);
  layout->setSpacing(28);
  // Builds one caption and value side by side. The returned layout has no parent yet; addLayout
  // below takes it over, along with its widgets.
  const auto pair = [](const QString& caption, QLabel* value) {
    auto* cell = new QHBoxLayout();
    cell->setSpacing(6);
    cell->addWidget(StyledLabel(caption, QStringLiteral("ActivityLabel ActivityHeaderStat")));
    cell->addWidget(value);
    return cell;
  };
  entriesText_ = Named(new QLabel(), "EntriesText", QStringLiteral("ActivityValue ActivityHeaderStat"));
  stateText_ = Named(new QLabel(), "StateText", QStringLiteral("ActivityValue ActivityHeaderStat"));
  dbSizeText_ = Named(new QLabel(), "DbSizeText", QStringLiteral("ActivityValue ActivityHeaderStat"));
  // State and size always show whole; when the bar is short of room the head hash and the pruned
  // prefix give way first, ending in "…".
  stateText_->setMinimumWidth(kStateLeastWidth);
  dbSizeText_->setMinimumWidth(kDbSizeLeastWidth);
  headHashText_ = ActivityElidedUpTo("HeadHashText", QStringLiteral("ActivityMonoValue ActivityHeaderStat"), 150);
  prunedText_ = ActivityElidedUpTo("PrunedText", QStringLiteral("ActivityValue ActivityHeaderStat"), 180);
  layout->addLayout(pair(QStringLiteral("Entries:"), entriesText_));
  layout->addLayout(pair(QStringLiteral("State:"), stateText_));
  layout->addLayout(pair(QStringLiteral("DB:"), dbSizeText_));
  layout->addLayout(pair(QStringLiteral("Head:"), headHashText_));
  layout->addLayout(pair(QStringLiteral("Pruned:"), prunedText_));
  layout->addStretch(1);
  auto* record = new QHBoxLayout();
  record->setSpacing(7);
  record->addWidget(StyledLabel(QStringLiteral("Record"), QStringLiteral("ActivityLabel")));
  recordToggle_ = Named(new AutosaveSwitch(), "RecordToggle", QStringLiteral("ActivitySwitch"));
  recordToggle_->setFixedSize(40, 22);
  recordToggle_->setAccessibleName(QStringLiteral("Record activity"));
  record->addWidget(recordToggle_);
  recordStateText_ = Named(new QLabel(), "RecordStateText", QStringLiteral("ActivityValue"));
  recordStateText_->setMinimumWidth(34);
  record->addWidget(recordStateText_);
  layout->addLayout(record);
  refreshButton_ = Named(new VectorIconButton(), "RefreshButton", QStringLiteral("HeaderChromeButton"));
  refreshButton_->SetIconKey("IconActivityRefresh");
  refreshButton_->setFixedSize(32, 32);
  refreshButton_->setToolTip(QStringLiteral("Refresh activity"));
  layout->addWidget(refreshButton_);
  return band;
}

// Creates the command pane and keeps its buttons for WireControls. Verify, Prune and Clear are
// later switched on and off by the state of the activity data. Open Folder and Settings stay
// enabled, and their handlers do nothing when there is no action to call.
QWidget* ActivityWindow::BuildSidePane() {
  sideNavigation_ =
      new SideNavigation({.Pane = "ActivitySplitView", .Scroll = "ActivitySideNavScroll", .Rule = "ActivitySideNavRule",
                          .RightInset = 1});
  verifyButton_ = sideNavigation_->AddButton({"VerifyButton", "Verify", "SidebarIconVerifyTemplate", "Verify activity",
                                              "Verify the activity hash chain."});
  pruneButton_ = sideNavigation_->AddButton({"PruneButton", "Prune", "SidebarIconPruneTemplate", "Prune activity",
                                             "Prune activity entries according to configured retention."});
  openFolderButton_ = sideNavigation_->AddButton({"OpenFolderButton", "Open Folder", "SidebarIconWorkingFolderTemplate",
                                                  "Open activity folder", "Open activity folder"});
  openSettingsButton_ = sideNavigation_->AddButton(
      {"OpenSettingsButton", "Settings", "IconAutosaveSettings", "Open activity settings", "Open settings.json"});
  clearButton_ = sideNavigation_->SetFootButton({"ClearButton", "Clear", "SidebarIconDeleteTemplate", "Clear activity",
                                                 "Clear activity history for this workspace."});
  return sideNavigation_;
}

QWidget* ActivityWindow::BuildEntries() {
  auto* area = Named(new QWidget(), "ActivityEntriesArea");
  area->setMinimumWidth(520);
  auto* layout = new QVBoxLayout(area);
  layout->setContentsMargins(16, 14, 14, 10);
  layout->setSpacing(0);
  auto* header = Named(new QFrame(), "ActivityColumnHeader", QStringLiteral("ActivityColumnHeader"));
  // One caption for each of the kCount columns, in the order in which BuildRow fills its cells.
  const char* const captions[] = {"Index", "Time", "Result", "Exit", "Duration", "Command", "Short id"};
  for (int i = 0; i < ActivityColumnWidths::kCount; ++i) {
    headerCells_[i] = ElidedText(QString::fromLatin1(captions[i]), QStringLiteral("ActivityLabel"));
  }
  headerLayout_ = Columns(headerCells_);
  headerLayout_->setContentsMargins(kRowPaddingX, 8, kRowPaddingX, 8);
  header->setLayout(headerLayout_);
  layout->addWidget(header);
  activityList_ = Named(new QListWidget(), "ActivityList");
  activityList_->setSelectionMode(QAbstractItemView::SingleSelection);
  // ApplyColumnWidths fits the columns into the visible width, so sideways scrolling is not
  // needed.
  activityList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  activityList_->setFrameShape(QFrame::NoFrame);
  // Rows are laid out again at every width, so a narrower list narrows them too.
  activityList_->setResizeMode(QListView::Adjust);
  // The header's columns span exactly the list's rows, never its scroll bar.
  activityList_->viewport()->installEventFilter(this);
  // The header is watched as well as the viewport: a change in either width moves the edges that
  // the header's margins have to make up for.
  header->installEventFilter(this);
  columnHeader_ = header;
  layout->addWidget(activityList_, 1);
  auto* paging = new QHBoxLayout();
  paging->setContentsMargins(0, 12, 0, 0);
  paging->setSpacing(8);
  prevButton_ = Named(new QPushButton(QStringLiteral("Previous")), "PrevButton", QStringLiteral("ActivityButton"));
  nextButton_ = Named(new QPushButton(QStringLiteral("Next")), "NextButton", QStringLiteral("ActivityButton"));
  for (QPushButton* button : {prevButton_, nextButton_}) {
    button->setMinimumWidth(90);
    // Push buttons in a dialog are auto-default, so without this the Enter key could turn the
    // page.
    button->setAutoDefault(false);
    paging->addWidget(button);
  }
  pageText_ = Named(new QLabel(), "PageText", QStringLiteral("ActivitySubtleText"));
  paging->addWidget(pageText_);
  paging->addStretch(1);
  layout->addLayout(paging);
  return area;
}

QWidget* ActivityWindow::BuildDetails() {
  auto* scroll = Named(new QScrollArea(), "ActivityDetailsScroll", QStringLiteral("ActivityDetailsScroll"));
  scroll->setMinimumWidth(320);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = Named(new QWidget(), "ActivityDetailsContent");
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, 16, 16, 10);
  layout->setSpacing(0);
  auto* title = StyledLabel(QStringLiteral("Selected entry"), QStringLiteral("ActivityTitle"));
  title->setObjectName(QStringLiteral("SelectedEntryTitle"));
  layout->addWidget(title);
  layout->addSpacing(8);
  // `mono` picks the fixed-width look, and `wraps` picks a label that breaks lines over one that
  // elides.
  struct Field {
    const char* caption;
    const char* name;
    bool mono;
    bool wraps;
  };
  // The order is a contract with UpdateSelectedEntry, which fills the fields by position. A field
  // added here needs its text at the same place there.
  const Field fields[] = {
      {"Full id", "SelectedIdText", true, false},        {"Started", "SelectedStartedText", false, false},
      {"Ended", "SelectedEndedText", false, false},       {"Duration", "SelectedDurationText", false, false},
      {"Command", "SelectedCommandText", false, true},    {"Result", "SelectedResultText", false, false},
      {"Exit code", "SelectedExitCodeText", true, false}, {"Error", "SelectedErrorText", false, true},
      {"Prev hash", "SelectedPrevHashText", true, true},  {"Entry hash", "SelectedEntryHashText", true, true},
  };
  for (const Field& field : fields) {
    auto* row = new QFrame();
    StyleClasses::Set(*row, {QStringLiteral("ActivityDetailRow")});
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 7, 0, 7);
    rowLayout->setSpacing(0);
    auto* caption = StyledLabel(QString::fromLatin1(field.caption), QStringLiteral("ActivityLabel"));
    caption->setFixedWidth(110);
    rowLayout->addWidget(caption, 0, Qt::AlignTop);
    // A long value either wraps (a hash anywhere inside it) or ends in "…": none runs past the edge.
    QLabel* value = field.wraps ? static_cast<QLabel*>(new WrapAnywhereLabel()) : new ElidedLabel();
    Named(value, field.name,
          field.mono ? QStringLiteral("ActivityDetailMonoValue") : QStringLiteral("ActivityDetailValue"));
    // Lets the user mark and copy a value, such as a hash, with the mouse.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rowLayout->addWidget(value, 1);
    detailFields_.push_back(value);
    layout->addWidget(row);
  }
  layout->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// Handlers that can throw run through Guarded, either here or inside the called method, so that a
// failure becomes a message instead of leaving a Qt slot.
void ActivityWindow::WireControls() {
  connect(paneToggle_, &QPushButton::clicked, this, &ActivityWindow::OnPaneToggleClick);
  connect(refreshButton_, &QPushButton::clicked, this, [this] { Guarded(QStringLiteral("Activity refresh failed"), [this] { ReloadAll(true); }); });
  // One handler serves mouse, keyboard and programmatic selection: it refreshes the details and
  // then the look of the rows.
  connect(activityList_, &QListWidget::itemSelectionChanged, this, [this] {
    UpdateSelectedEntry();
    UpdateRowLooks();
  });
  connect(prevButton_, &QPushButton::clicked, this, [this] { Guarded(QStringLiteral("Activity refresh failed"), [this] { MovePage(-kPageSize); }); });
  connect(nextButton_, &QPushButton::clicked, this, [this] { Guarded(QStringLiteral("Activity refresh failed"), [this] { MovePage(kPageSize); }); });
  // The toggled signal also fires when code sets the switch. OnRecordToggleChanged tells the two
  // apart by the flags reloading_ and applyingHeader_.
  connect(recordToggle_, &QAbstractButton::toggled, this, &ActivityWindow::OnRecordToggleChanged);
  connect(openSettingsButton_, &QPushButton::clicked, this, &ActivityWindow::OpenSettingsJson);
  connect(openFolderButton_, &QPushButton::clicked, this, &ActivityWindow::OpenActivityFolder);
  connect(verifyButton_, &QPushButton::clicked, this, [this] { RunActivityOperation(Operation::Verify); });
  connect(pruneButton_, &QPushButton::clicked, this, [this] { RunActivityOperation(Operation::Prune); });
  connect(clearButton_, &QPushButton::clicked, this, [this] { RunActivityOperation(Operation::Clear); });
}

// Stores the services and the path without loading anything. Call it before the window is first
// shown: that show triggers the load, and without both stores it ends in the "Not configured"
// state.
void ActivityWindow::SetContext(const ActivityWindowComposition& composition, const QString& workspacePath) {
  activityStore_ = composition.Services.ActivityStore;
  settingsStore_ = composition.Services.ActivitySettingsStore;
  activityAction_ = composition.Actions.WorkspaceActivity;
  workspacePath_ = workspacePath;
}

template <typename Work>
void ActivityWindow::Guarded(const QString& title, Work work) {
  // Runs the work and turns whatever it throws into an error message over this window. The
  // exception texts are taken inside the handler, where current_exception still refers to the
  // failure.
  try {
    work();
  } catch (...) {
    UserMessages::Inform(this, title, UserMessages::ErrorMessageText(std::current_exception()),
                         UserMessages::FullErrorText(std::current_exception()), MessageWindowIcon::Error);
  }
}

// Reads everything again and rebuilds the page. With `keepSelection` the selected entry stays
// selected if it is still on the page; otherwise the first row is chosen. Exceptions from the
// stores pass through to the caller, so calls go through Guarded.
void ActivityWindow::ReloadAll(bool keepSelection) {
  if (!activityStore_ || !settingsStore_) {
    ApplyNotConfiguredState();
    return;
  }
  // The id is kept, not the row number, because new or removed entries can shift the rows.
  QString remembered;
  if (keepSelection && activityList_->currentRow() >= 0 && !activityList_->selectedItems().isEmpty()) {
    const auto row = static_cast<std::size_t>(activityList_->currentRow());
    if (row < entries_.size()) remembered = QString::fromStdString(entries_[row].Id);
  }
  // Set while the controls are being filled, so the record switch does not write the setting back.
  // It has to be reset on both ways out, hence the catch that only resets and rethrows.
  reloading_ = true;
  try {
    const std::string workspace = workspacePath_.toStdString();
    const GuiActivitySettingsLoadResult settings = settingsStore_->Load(workspace);
    const GuiActivityStatus status = activityStore_->LoadStatus(workspace);
    total_ = std::max<std::int64_t>(0, status.EntryCount);
    if (total_ == 0) {
      pageOffset_ = 0;
    } else if (pageOffset_ >= total_) {
      // Moves back to the start of the last page when entries have gone. With a page size of 50
      // and 101 entries, offset 150 becomes 100; with 100 entries it becomes 50, which is why 1 is
      // subtracted first.
      pageOffset_ = static_cast<int>((total_ - 1) / kPageSize * kPageSize);
    }
    ApplyHeader(status, settings);
    // Comes after the offset has been corrected, since the page is read from it, and takes the
    // read state just loaded to decide whether entries can be listed.
    LoadPage(remembered, status.State);
  } catch (...) {
    reloading_ = false;
    throw;
  }
  reloading_ = false;
}

void ActivityWindow::ApplyNotConfiguredState() {
  // Setting the switch below emits its toggled signal; this flag makes the handler ignore it.
  reloading_ = true;
  workspacePathText_->setText(workspacePath_);
  entriesText_->setText(QStringLiteral("0"));
  SetActivityTextAtLeast(*stateText_, QStringLiteral("Not configured"), kStateLeastWidth);
  SetActivityTextAtLeast(*dbSizeText_, QStringLiteral("0 B"), kDbSizeLeastWidth);
  headHashText_->setText(QStringLiteral("-"));
  prunedText_->setText(QStringLiteral("-"));
  QueueWarningMessage(QStringLiteral("Activity services are not configured."));
  // Without a settings store the switch could not save anything, so it is shown as off and locked.
  recordToggle_->setEnabled(false);
  recordToggle_->setChecked(false);
  recordStateText_->setText(QStringLiteral("Off"));
  for (QPushButton* button : {static_cast<QPushButton*>(verifyButton_), static_cast<QPushButton*>(pruneButton_),
                              static_cast<QPushButton*>(clearButton_)}) {
    button->setEnabled(false);
  }
  entries_.clear();
  activityList_->clear();
  ClearSelectedEntry();
  total_ = 0;
  pageOffset_ = 0;
  UpdatePagingControls();
  reloading_ = false;
}

// Fills the bar above the list from both load results and decides which commands are available. It
// may also queue a warning, which appears only after the reload has finished.
void ActivityWindow::ApplyHeader(const GuiActivityStatus& status, const GuiActivitySettingsLoadResult& settings) {
  using S = GuiActivityReadState;
  // NoData counts as usable, so recording can be switched on or off before any settings have been
  // saved.
  const bool settingsUsable = settings.State == S::Ready || settings.State == S::NoData;
  // When the settings cannot be used, the switch shows what the activity status says about
  // recording and is locked below.
  const bool recording = settingsUsable ? settings.Settings.Enabled : status.IsRecordingEnabled;
  const QString statusPath = QString::fromStdString(status.WorkspacePath);
  workspacePathText_->setText(statusPath.trimmed().isEmpty() ? workspacePath_ : statusPath);
  entriesText_->setText(QLocale().toString(static_cast<qlonglong>(status.EntryCount)));
  SetActivityTextAtLeast(*stateText_, ActivityWindowText::FormatReadState(status.State), kStateLeastWidth);
  SetActivityTextAtLeast(*dbSizeText_, ActivityWindowText::FormatBytes(status.DatabaseBytes), kDbSizeLeastWidth);
  headHashText_->setText(ActivityWindowText::FormatHashCompact(QString::fromStdString(status.HeadHash)));
  prunedText_->setText(ActivityWindowText::FormatPrunedPrefix(status));
  // Marks the change of the switch as the window's own, so no setting is written and no question
  // is asked.
  applyingHeader_ = true;
  recordToggle_->setChecked(recording);
  recordToggle_->setEnabled(settingsUsable);
  recordStateText_->setText(recording ? QStringLiteral("On") : QStringLiteral("Off"));
  applyingHeader_ = false;
  QueueWarningMessage(ActivityWindowText::ChooseWarning(
      settings.State, settings.SettingsPath,
      !settings.SettingsPath.empty() && QFileInfo::exists(QString::fromStdString(settings.SettingsPath)),
      settings.Message, status.State, status.Message));
  // Broken settings do not block the operations, because the entries can still be read in that
  // state; LoadPage accepts the same two states.
  SetOperationButtonsEnabled(activityAction_ && (status.State == S::Ready || status.State == S::SettingsBroken));
}

void ActivityWindow::SetOperationButtonsEnabled(bool enabled) {
  for (VectorIconButton* button : {verifyButton_, pruneButton_, clearButton_}) {
    // A reload during an operation comes through here as well, and the running flag keeps the
    // buttons off until the operation has ended.
    button->setEnabled(enabled && !operationRunning_);
  }
}

// Replaces the rows with the page at pageOffset_. The old rows go before the store is asked, so if
// listing throws, the list is left empty rather than showing entries that no longer match
// entries_.
void ActivityWindow::LoadPage(const QString& rememberedId, GuiActivityReadState readState) {
  entries_.clear();
  // These are bare pointers to cells inside the row widgets, which the list deletes when it is
  // cleared. Dropping them first means no column update can reach a deleted cell.
  rowCells_.clear();
  {
    // Keeps the selection handler quiet while rows disappear. Without it the details would change
    // once here and again in SelectEntry.
    const QSignalBlocker blocker(activityList_);
    activityList_->clear();
  }
  if (activityStore_ &&
      (readState == GuiActivityReadState::Ready || readState == GuiActivityReadState::SettingsBroken)) {
    entries_ = activityStore_->ListEntries(workspacePath_.toStdString(), pageOffset_, kPageSize);
  }
  {
    const QSignalBlocker blocker(activityList_);
    for (const GuiActivityEntry& entry : entries_) {
      // Creating the item with the list as parent appends it, so row i stands for entries_[i] and
      // rowCells_[i].
      auto* item = new QListWidgetItem(activityList_);
      QWidget* row = BuildRow(entry, rowCells_.emplace_back());
      // No width of its own: each row is as wide as the list, and its columns then share the
      // header's geometry. The item is as high as its row, so rows stand one under the other.
      item->setSizeHint(QSize(0, std::max(row->minimumHeight(), row->sizeHint().height())));
      // The list takes ownership of the row widget and deletes it with the item.
      activityList_->setItemWidget(item, row);
    }
  }
  // Each page has its own texts and so its own needs; the widths are shared out again once all the
  // new cells exist.
  ApplyColumnWidths();
  SelectEntry(rememberedId);
  UpdatePagingControls();
}

void ActivityWindow::SelectEntry(const QString& id) {
  // The first row is the fallback both for an empty id and for one that is no longer on this page;
  // -1 remains only for an empty page.
  int row = entries_.empty() ? -1 : 0;
  if (!id.isEmpty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (QString::fromStdString(entries_[i].Id) == id) row = static_cast<int>(i);
    }
  }
  if (row < 0) {
    activityList_->clearSelection();
    ClearSelectedEntry();
    return;
  }
  activityList_->setCurrentRow(row);
  // Called directly as well, so that details and looks are right even if the list saw no change of
  // selection and sent no signal.
  UpdateSelectedEntry();
  UpdateRowLooks();
}

void ActivityWindow::UpdateSelectedEntry() {
  // The current row alone is not enough: an item can stay current after its selection has been
  // cleared.
  const int row = activityList_->selectedItems().isEmpty() ? -1 : activityList_->currentRow();
  if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) {
    ClearSelectedEntry();
    return;
  }
  const GuiActivityEntry& entry = entries_[static_cast<std::size_t>(row)];
  // Same order as the fields in BuildDetails. The loop below runs over detailFields_, so that list
  // must not be longer than this array. Blank texts become "-", so an empty field cannot be
  // mistaken for one that was not loaded.
  const QString texts[] = {
      QString::fromStdString(entry.Id),
      ActivityWindowText::FormatLocalTime(entry.StartedUtcTicks),
      ActivityWindowText::FormatLocalTime(entry.EndedUtcTicks),
      ActivityWindowText::FormatDuration(entry.DurationMs),
      OrDash(QString::fromStdString(entry.CommandLine)),
      ActivityWindowText::FormatResult(QString::fromStdString(entry.Result)),
      QString::number(entry.ExitCode),
      OrDash(entry.ErrorMessage ? QString::fromStdString(*entry.ErrorMessage) : QString()),
      OrDash(QString::fromStdString(entry.PrevHash)),
      OrDash(QString::fromStdString(entry.EntryHash)),
  };
  for (std::size_t i = 0; i < detailFields_.size(); ++i) detailFields_[i]->setText(texts[i]);
}

void ActivityWindow::ClearSelectedEntry() {
  for (QLabel* field : detailFields_) field->setText(QStringLiteral("-"));
}

void ActivityWindow::UpdateRowLooks() {
  for (int i = 0; i < activityList_->count(); ++i) {
    QListWidgetItem* item = activityList_->item(i);
    QWidget* row = activityList_->itemWidget(item);
    // Polishing a row and its children is costly, so only rows whose look differs from their
    // selection are touched. A new row has no such property yet, which reads as false and fits an
    // unselected row.
    if (row == nullptr || row->property(kActivityRowSelectedProperty).toBool() == item->isSelected()) continue;
    row->setProperty(kActivityRowSelectedProperty, item->isSelected());
    RepolishActivityRow(*row);
  }
}

// Measures the header and all rows of the page, lets Fit share out the width, and gives every cell
// of a column the same fixed width. Runs after a page load and whenever the list's viewport
// changes its size.
void ActivityWindow::ApplyColumnWidths() {
  std::array<int, ActivityColumnWidths::kCount> needed{};
  const auto need = [&needed](int column, ElidedLabel* cell) {
    // Style sheet fonts take effect when a widget is polished; measured earlier, the text could be
    // sized in the wrong font.
    cell->ensurePolished();
    // One pixel over the text's advance: its last glyph may reach past it.
    needed[column] = std::max(needed[column], cell->fontMetrics().horizontalAdvance(cell->text()) + 1);
  };
  for (int i = 0; i < ActivityColumnWidths::kCount; ++i) need(i, headerCells_[i]);
  for (const auto& cells : rowCells_) {
    for (int i = 0; i < ActivityColumnWidths::kCount; ++i) need(i, cells[i]);
  }
  // Takes off the two side paddings and the six gaps, 24 + 60 = 84 pixels: a viewport of 700
  // leaves 616 for the columns.
  const int available = activityList_->viewport()->width() - 2 * kRowPaddingX - (ActivityColumnWidths::kCount - 1) * kColumnGap;
  const std::array<int, ActivityColumnWidths::kCount> widths = ActivityColumnWidths::Fit(available, needed);
  for (int i = 0; i < ActivityColumnWidths::kCount; ++i) {
    headerCells_[i]->setFixedWidth(widths[i]);
    for (const auto& cells : rowCells_) cells[i]->setFixedWidth(widths[i]);
  }
}

void ActivityWindow::MovePage(int delta) {
  // Calculated in 64 bits, so adding a page to a large offset cannot overflow before the limits
  // are applied.
  std::int64_t offset = std::max<std::int64_t>(0, static_cast<std::int64_t>(pageOffset_) + delta);
  // Past the end, the offset falls back to the start of the last page, by the same sum as in
  // ReloadAll.
  if (total_ > 0 && offset >= total_) offset = (total_ - 1) / kPageSize * kPageSize;
  // At either end nothing moves, and the store is not read again. A real move reloads without
  // keeping the selection, since the selected entry belongs to the page being left.
  if (offset == pageOffset_) return;
  pageOffset_ = static_cast<int>(offset);
  ReloadAll(false);
}

void ActivityWindow::UpdatePagingControls() {
  const auto shown = static_cast<std::int64_t>(entries_.size());
  prevButton_->setEnabled(pageOffset_ > 0);
  // Compares the end of the shown rows with the total: offset 50 with 50 rows of 120 ends at 100,
  // so Next is enabled and the text reads "51-100 of 120".
  nextButton_->setEnabled(total_ > 0 && pageOffset_ + shown < total_);
  if (total_ > 0 && shown > 0) {
    const QLocale locale;
    pageText_->setText(locale.toString(static_cast<qlonglong>(pageOffset_ + 1)) + QLatin1Char('-') +
                       locale.toString(static_cast<qlonglong>(pageOffset_ + shown)) + QStringLiteral(" of ") +
                       locale.toString(static_cast<qlonglong>(total_)));
  } else {
    pageText_->setText(QStringLiteral("0 entries"));
  }
}

// Shows a warning once, not at every reload that finds the same problem. An empty warning clears
// the memory, so a problem that went away and came back is reported again.
void ActivityWindow::QueueWarningMessage(const QString& warning) {
  if (warning.trimmed().isEmpty()) {
    lastWarning_.clear();
    return;
  }
  const QString text = warning.trimmed();
  // Nothing is queued while a message is up, and that warning is not remembered either, so a later
  // reload can still bring it.
  if (warningShowing_ || text == lastWarning_) return;
  lastWarning_ = text;
  // After the window has laid out: a warning of the first reload shows over the drawn window.
  QTimer::singleShot(0, this, [this, text] { ShowWarningMessage(text); });
}

void ActivityWindow::ShowWarningMessage(const QString& warning) {
  // Checked again because the call was delayed: the window may have been hidden since, or another
  // warning may have opened first.
  if (warningShowing_ || !isVisible()) return;
  warningShowing_ = true;
  UserMessages::Inform(this, QStringLiteral("Activity warning"), warning, QString(), MessageWindowIcon::Warning);
  warningShowing_ = false;
}

void ActivityWindow::OnRecordToggleChanged(bool checked) {
  // Only a click by the user may write the setting; changes made during a reload or by ApplyHeader
  // stop here.
  if (reloading_ || applyingHeader_ || !settingsStore_) return;
  Guarded(QStringLiteral("Activity settings update failed"), [&] {
    if (!checked) {
      MessageWindowOptions options;
      options.Title = QStringLiteral("Turn off activity recording?");
      options.Message = QStringLiteral("Existing activity entries will remain, but future CLI operations will not "
                                       "be recorded.");
      options.Details = workspacePath_;
      options.Buttons = MessageWindowButtons::YesNo;
      options.Icon = MessageWindowIcon::Warning;
      // Recording goes off only on an explicit Yes; both the default and the cancel answer keep it
      // on.
      options.DefaultResult = MessageWindowResult::No;
      options.CancelResult = MessageWindowResult::No;
      if (UserMessages::ShowMessage(this, options) != MessageWindowResult::Yes) {
        // The switch has already moved by now; reloading sets it back to the stored state.
        ReloadAll(true);
        return;
      }
    }
    const GuiActivitySettingsUpdateResult result = settingsStore_->SetEnabled(workspacePath_.toStdString(), checked);
    if (!result.Succeeded) {
      UserMessages::Inform(this, QStringLiteral("Activity settings update failed"),
                           QStringLiteral("Activity recording could not be changed."),
                           result.Message ? QString::fromStdString(*result.Message) : QString(), MessageWindowIcon::Error);
    }
    // Runs after a failure too, so the switch shows what is really stored and not what was
    // clicked.
    ReloadAll(true);
  });
}

// Asks a yes or no question with No as both the default and the cancel answer, so closing the
// message cancels the operation.
bool ActivityWindow::Confirm(const QString& title, const QString& message, const QString& details) {
  MessageWindowOptions options;
  options.Title = title;
  options.Message = message;
  options.Details = details;
  options.Buttons = MessageWindowButtons::YesNo;
  options.Icon = MessageWindowIcon::Warning;
  options.DefaultResult = MessageWindowResult::No;
  options.CancelResult = MessageWindowResult::No;
  return UserMessages::ShowMessage(this, options) == MessageWindowResult::Yes;
}

// Starts one operation at a time. Prune and Clear ask first because they remove entries; Verify
// starts at once. The buttons stay off until `finished` runs, which may be long after this method
// has returned.
void ActivityWindow::RunActivityOperation(Operation operation) {
  if (!activityAction_ || operationRunning_) return;
  const QString folder = QStringLiteral("Working folder:\n") + workspacePath_ + QStringLiteral("\n\n");
  if (operation == Operation::Prune &&
      !Confirm(QStringLiteral("Prune activity history?"),
               QStringLiteral("Old activity entries that exceed the configured retention policy will be removed."),
               folder + QStringLiteral("The retained prefix/hash-chain state remains in activity metadata."))) {
    return;
  }
  if (operation == Operation::Clear &&
      !Confirm(QStringLiteral("Clear activity history?"),
               QStringLiteral("This removes retained activity entries for this workspace."),
               folder + QStringLiteral("If recording is currently on, the clear operation itself may remain as a "
                                       "new entry."))) {
    return;
  }
  // Checked a second time because events are handled while a question is open, so another
  // operation may have started since the first check.
  if (operationRunning_) return;
  operationRunning_ = true;
  SetOperationButtonsEnabled(false);
  // When the action has reported or failed to start; the window may have closed meanwhile.
  const ActionDone finished = CallOnce([self = QPointer<ActivityWindow>(this)](bool) {
    if (!self) return;
    // Reset before the reload: ApplyHeader enables the buttons only when no operation is running.
    self->operationRunning_ = false;
    self->Guarded(QStringLiteral("Activity refresh failed"), [&self] { self->ReloadAll(true); });
  });
  Guarded(QStringLiteral("Activity operation failed"), [&] {
    try {
      switch (operation) {
        case Operation::Verify: activityAction_->TryVerify(this, workspacePath_, finished); break;
        case Operation::Prune: activityAction_->TryPrune(this, workspacePath_, finished); break;
        case Operation::Clear: activityAction_->TryClear(this, workspacePath_, finished); break;
      }
    } catch (...) {
      // An action that throws may never report back, so the running state is ended here before the
      // error goes on to Guarded. The reload inside has its own guard, so a failure there cannot
      // take the place of this exception.
      finished(false);
      throw;
    }
  });
}

// Does nothing without an action. Problems while opening the file appear as a message and leave
// the loaded data as it is.
void ActivityWindow::OpenSettingsJson() {
  if (!activityAction_) return;
  Guarded(QStringLiteral("Open activity settings failed"),
          [this] { activityAction_->TryOpenSettingsJson(this, workspacePath_); });
}

void ActivityWindow::OpenActivityFolder() {
  if (!activityAction_) return;
  Guarded(QStringLiteral("Open activity folder failed"),
          [this] { activityAction_->TryOpenActivityFolder(this, workspacePath_); });
}

void ActivityWindow::OnPaneToggleClick() { sideNavigation_->SetOpen(!sideNavigation_->IsOpen()); }

void ActivityWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show loads the data; later ones just move the focus. The flag is set before the
  // load, so a load that failed is not tried again at the next show; the Refresh button does that.
  if (!opened_) {
    opened_ = true;
    Guarded(QStringLiteral("Activity refresh failed"), [this] { ReloadAll(false); });
  }
  PostFocusList();
}

// Lines the header up with the rows whenever the viewport or the header changes its width. The
// event is passed on in any case, so both widgets still handle their own resize.
bool ActivityWindow::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == activityList_->viewport() || watched == columnHeader_) && event->type() == QEvent::Resize) {
    const QWidget* rows = activityList_->viewport();
    // Both positions are mapped to the same window, which makes them comparable although the
    // widgets have different parents.
    const int left = rows->mapTo(window(), QPoint(0, 0)).x() - columnHeader_->mapTo(window(), QPoint(0, 0)).x();
    // What is left of the header beside the rows, such as the width of the scroll bar: a header of
    // 700 over a viewport of 686 with equal left edges gives 14, so the right margin becomes 26.
    const int right = columnHeader_->width() - left - rows->width();
    headerLayout_->setContentsMargins(kRowPaddingX + std::max(0, left), 8, kRowPaddingX + std::max(0, right), 8);
    // The widths depend on the viewport alone; a resize of just the header needs only the new
    // margins.
    if (watched == activityList_->viewport()) ApplyColumnWidths();
  }
  return QDialog::eventFilter(watched, event);
}

bool ActivityWindow::event(QEvent* event) {
  // Returning to the window puts the focus back on the list, so the arrow keys work at once.
  if (event->type() == QEvent::WindowActivate) PostFocusList();
  return QDialog::event(event);
}

void ActivityWindow::PostFocusList() {
  // Waits for the next turn of the event loop, so that focus changes made while the current event
  // is handled do not override it. With `this` as context the call is dropped if the window is
  // destroyed first.
  QTimer::singleShot(0, this, [this] { activityList_->setFocus(Qt::OtherFocusReason); });
}

}  // namespace kovra::gui
