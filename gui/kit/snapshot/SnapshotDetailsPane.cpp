#include "gui/kit/snapshot/SnapshotDetailsPane.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/controls/RuledSplitter.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/kit/snapshot/OverviewFigures.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/read/repository/GuiManifestRows.h"
#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

namespace {

// A one-line text that ends in "…" where its box cuts it instead of widening the window, so a
// cut id never passes for a whole one.
ElidedLabel* SnapshotDetailsCutText(const char* name, const QString& classes = QString()) {
  return Named(new ElidedLabel(), name, classes);
}

}  // namespace

SnapshotDetailsPane::SnapshotDetailsPane(const Options& options, QWidget* parent)
    : QWidget(parent), options_(options) {
  setObjectName(QStringLiteral("DetailPane"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(options_.Margins);
  layout->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setSpacing(4);
  headerSpace_ = Named(new QLabel(), "DetailHeaderSpace", QStringLiteral("DetailHeader"));
  headerSeparator_ = Named(new QLabel(), "DetailHeaderSeparator", QStringLiteral("DetailHeader"));
  headerDate_ = SnapshotDetailsCutText("DetailHeaderDate", QStringLiteral("DetailHeaderDate"));
  header->addWidget(headerSpace_);
  header->addWidget(headerSeparator_);
  header->addWidget(headerDate_, 1);
  layout->addLayout(header);
  layout->addSpacing(10);
  tabs_ = Named(new QTabWidget(), "DetailTabs", QStringLiteral("DetailTabs"));
  tabs_->setAccessibleName(QStringLiteral("Detail tabs"));
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->setDrawBase(false);
  tabs_->addTab(BuildOverviewTab(), QStringLiteral("Overview"));
  filesTab_ = BuildFilesTab();
  tabs_->addTab(filesTab_, QStringLiteral("Files"));
  notesTab_ = BuildNotesTab();
  tabs_->addTab(notesTab_, QStringLiteral("Notes"));
  layout->addWidget(tabs_, 1);
}

void SnapshotDetailsPane::ShowSnapshot(const QString& space, const SnapshotListItem& item) {
  headerSpace_->setText(space);
  headerSeparator_->setText(space.isEmpty() && item.DateText().isEmpty() ? QString() : QStringLiteral(">"));
  headerDate_->setText(item.DateText());
  space_->setText(space);
  snapshotId_->setText(QString::fromStdString(item.SnapshotId()));
  date_->setText(item.DateText());
  version_->setText(QString::fromStdString(item.Version()));
  files_->setText(OverviewFigures::FormatCount(item.FileCount()));
  SetTotalSize(OverviewFigures::FormatBytes(item.TotalBytes()));
}

void SnapshotDetailsPane::ShowFigures(const GuiSnapshotLiteRow& row) {
  version_->setText(QString::fromStdString(row.Version));
  files_->setText(OverviewFigures::FormatCount(row.FileCount));
  SetTotalSize(OverviewFigures::FormatBytes(row.TotalBytes));
}

void SnapshotDetailsPane::ClearOverview() {
  for (QLabel* label : {headerSpace_, headerSeparator_, headerDate_, space_, snapshotId_, date_, version_, files_,
                        totalSize_, totalSizeSpacer_, totalSizeUnit_}) {
    if (label != nullptr) label->clear();
  }
}

bool SnapshotDetailsPane::IsNotesTabActive() const { return tabs_->currentWidget() == notesTab_; }

bool SnapshotDetailsPane::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick &&
      (watched == notesText_->viewport() || (notesHelp_ != nullptr && watched == notesHelp_))) {
    emit NoteOpenRequested();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SnapshotDetailsPane::SetTotalSize(const QString& text) {
  if (!options_.SplitTotalSize) {
    totalSize_->setText(text);
    return;
  }
  const OverviewFigures::TotalSizeParts parts = OverviewFigures::SplitTotalSize(text);
  totalSize_->setText(parts.Value);
  totalSizeSpacer_->setText(parts.Spacer);
  totalSizeUnit_->setText(parts.Unit);
}

QWidget* SnapshotDetailsPane::BuildOverviewTab() {
  auto* scroll = Named(new QScrollArea(), "OverviewTab", QStringLiteral("OverviewScroll"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(18);

  auto* tiles = new QHBoxLayout();
  tiles->setSpacing(12);
  const auto tile = [](const QString& caption, QWidget* value) {
    auto* frame = new QFrame();
    StyleClasses::Set(*frame, {QStringLiteral("OverviewCard")});
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(14, 12, 14, 12);
    stack->setSpacing(6);
    stack->addWidget(StyledLabel(caption, QStringLiteral("OverviewCaption")));
    stack->addWidget(value);
    return frame;
  };
  files_ = Named(new QLabel(), "OvFiles", QStringLiteral("OverviewFiles"));
  files_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  tiles->addWidget(tile(QStringLiteral("FILES"), files_), 1);
  if (options_.SplitTotalSize) {
    auto* size = new QWidget();
    auto* sizeLayout = new QHBoxLayout(size);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(0);
    totalSize_ = Named(new QLabel(), "OvTotalSizeValue", QStringLiteral("OverviewSize"));
    totalSizeSpacer_ = Named(new QLabel(), "OvTotalSizeSpacer", QStringLiteral("OverviewSize"));
    totalSizeUnit_ = Named(new QLabel(), "OvTotalSizeUnit", QStringLiteral("OverviewSizeUnit"));
    sizeLayout->addWidget(totalSize_);
    sizeLayout->addWidget(totalSizeSpacer_);
    sizeLayout->addWidget(totalSizeUnit_);
    sizeLayout->addStretch(1);
    tiles->addWidget(tile(QStringLiteral("TOTAL SIZE"), size), 1);
  } else {
    totalSize_ = Named(new QLabel(), "OvTotalSize", QStringLiteral("OverviewSize"));
    totalSize_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tiles->addWidget(tile(QStringLiteral("TOTAL SIZE"), totalSize_), 1);
  }
  layout->addLayout(tiles);

  auto* caption = StyledLabel(QStringLiteral("SNAPSHOT"), QStringLiteral("SectionCaption"));
  caption->setContentsMargins(0, 6, 0, 0);
  layout->addWidget(caption);
  auto* fields = new QVBoxLayout();
  fields->setSpacing(0);
  const auto field = [&](const QString& label, const char* name) {
    auto* row = new QFrame();
    StyleClasses::Set(*row, {QStringLiteral("OverviewFieldRow")});
    auto* grid = new QHBoxLayout(row);
    grid->setContentsMargins(0, 10, 0, 10);
    grid->setSpacing(18);
    grid->addWidget(StyledLabel(label, QStringLiteral("OverviewFieldLabel")));
    auto* value = SnapshotDetailsCutText(name, QStringLiteral("OverviewFieldValue"));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(value, 1);
    fields->addWidget(row);
    return value;
  };
  snapshotId_ = field(QStringLiteral("ID"), "OvSnapshotId");
  date_ = field(QStringLiteral("Date"), "OvDate");
  version_ = field(QStringLiteral("Version"), "OvVersion");
  space_ = field(QStringLiteral("Space"), "OvSpace");
  layout->addLayout(fields);
  layout->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

QWidget* SnapshotDetailsPane::BuildFilesTab() {
  auto* tab = Named(new QWidget(), "FilesTab");
  auto* page = new QVBoxLayout(tab);
  page->setContentsMargins(0, 0, 0, 0);
  auto* content = Named(new QWidget(), "FilesTabContent", QStringLiteral("FilesTabContent"));
  page->addWidget(content);
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(10);
  filesSearchBox_ = Named(new QLineEdit(), "FilesSearchBox");
  filesSearchBox_->setFixedHeight(32);
  filesSearchBox_->setPlaceholderText(QStringLiteral("Search files"));
  filesSearchBox_->setAccessibleName(QStringLiteral("Search files"));
  layout->addWidget(filesSearchBox_);
  auto* split = new RuledSplitter();
  filesTree_ = Named(new QTreeView(), "FilesTree", QStringLiteral("KovraPrimary"));
  filesTree_->setAccessibleName(QStringLiteral("Directories"));
  filesTree_->setHeaderHidden(true);
  filesTree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  KovraToolTipFactory::SetText(*filesTree_, QStringLiteral("Ctrl+Click to select multiple folders."));
  filesList_ = Named(new QListView(), "FilesList", QStringLiteral("KovraNormalList"));
  filesList_->setAccessibleName(QStringLiteral("Files"));
  filesList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Their context menus come from the Files tab's presenter. Neither side folds away: the
  // splitter stops at 140 for each.
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{filesTree_, filesList_}) {
    view->setMinimumWidth(140);
  }
  split->addWidget(filesTree_);
  split->addWidget(filesList_);
  split->setChildrenCollapsible(false);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  layout->addWidget(split, 1);
  auto* status = new QHBoxLayout();
  filesStatus_ = SnapshotDetailsCutText("FilesStatus");
  filesListStatus_ = Named(new QLabel(), "FilesListStatus");
  filesListStatus_->setContentsMargins(12, 0, 0, 0);
  status->addWidget(filesStatus_, 1);
  status->addWidget(filesListStatus_);
  layout->addLayout(status);
  return tab;
}

QWidget* SnapshotDetailsPane::BuildNotesTab() {
  auto* tab = Named(new QWidget(), "NotesTab");
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(0);
  auto* surface = Named(new QFrame(), "NotesOpenSurface", QStringLiteral("NotesOpenSurface"));
  auto* inside = new QVBoxLayout(surface);
  inside->setContentsMargins(12, 12, 12, 12);
  notesText_ = Named(new QPlainTextEdit(), "NotesText", QStringLiteral("NotesText"));
  notesText_->setReadOnly(true);
  notesText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  notesText_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  notesText_->setAccessibleName(QStringLiteral("Notes"));
  notesText_->viewport()->setCursor(Qt::PointingHandCursor);
  notesText_->setContextMenuPolicy(Qt::NoContextMenu);
  notesText_->viewport()->installEventFilter(this);
  inside->addWidget(notesText_);
  layout->addWidget(surface, 1);
  if (options_.NotesHelpLine) {
    notesHelp_ = Named(new QLabel(QStringLiteral("Double-click to open | Right-click for menu | F5 Refresh")),
                       "NotesHelp", QStringLiteral("NotesHelp"));
    notesHelp_->setAccessibleName(QStringLiteral("Notes help"));
    notesHelp_->setContentsMargins(0, 8, 0, 0);
    notesHelp_->installEventFilter(this);
    layout->addWidget(notesHelp_);
  }
  // A right click anywhere in the tab offers "Open...".
  tab->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* open = new QAction(QStringLiteral("Open..."), tab);
  open->setObjectName(QStringLiteral("NoteOpenAction"));
  connect(open, &QAction::triggered, this, &SnapshotDetailsPane::NoteOpenRequested);
  tab->addAction(open);
  return tab;
}

}  // namespace kovra::gui
