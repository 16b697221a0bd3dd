/*
 * Builds a dialog around one filtered list of paths and fills it from a diff request. BuildView
 * creates and connects the widgets once; ApplyRequest then stores the request, writes the texts,
 * loads the list model and runs the filter. Until a request is stored, the badge and filter
 * updates return without doing anything. Two flags, commandVisible_ and matchCase_, hold the
 * toggle state, and the matching Update methods redraw from them, so a handler flips the flag
 * first and then calls the update. Keys typed in the dialog and in the filter box meet in
 * OnWindowKey.
 */
#include "gui/windows/treediff/DiffResultWindow.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/windows/treediff/DiffResultFilter.h"
#include "gui/windows/treediff/DiffResultFilterModel.h"
#include "gui/windows/treediff/DiffResultListModel.h"
#include "gui/windows/treediff/DiffResultListView.h"
#include "gui/windows/treediff/DiffResultRowDelegate.h"
#include "gui/kit/controls/KovraToolTipFactory.h"
#include "gui/kit/icons/IconGeometries.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

constexpr int kChevronSize = 14;
// The command box grows with its text between these heights and scrolls beyond.
constexpr int kMinCommandHeight = 28;
constexpr int kMaxCommandHeight = 120;

// Plain text format matters because these labels show paths, prefixes and snapshot names: with
// Qt's automatic detection, a text that looks like markup would be rendered instead of shown as
// written.
QLabel* NewLabel(const QString& name, const QString& text, const QStringList& classes, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setTextFormat(Qt::PlainText);
  if (!classes.isEmpty()) StyleClasses::Set(*label, classes);
  return label;
}

// An empty name leaves the object name unset, as for the badge frames and separators, which are
// told apart by style class alone.
QFrame* NewFrame(const QString& name, const QStringList& classes, QWidget* parent) {
  auto* frame = new QFrame(parent);
  if (!name.isEmpty()) frame->setObjectName(name);
  StyleClasses::Set(*frame, classes);
  return frame;
}

QFrame* NewSeparator(const QString& styleClass, QWidget* parent) {
  QFrame* line = NewFrame({}, {styleClass}, parent);
  line->setFixedHeight(1);
  return line;
}

// A blank text hides the line.
void SetInfoText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.trimmed().isEmpty());
}

}  // namespace

DiffResultWindow::DiffResultWindow(QWidget* owner) : QDialog(owner) { BuildView(); }

// The view must exist first: ApplyRequest writes straight into the widgets, and their pointers
// have no value until BuildView sets them.
DiffResultWindow::DiffResultWindow(const DiffResultWindowRequest& request, QWidget* owner) : QDialog(owner) {
  BuildView();
  ApplyRequest(request);
}

// Meant to run once per window, from the constructors; a second run would add a second set of
// widgets. The signals are connected near the end, after BuildBody has created the filter model
// their handlers use.
void DiffResultWindow::BuildView() {
  setObjectName(QStringLiteral("DiffResultWindow"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(QStringLiteral("Diff Results"));
  resize(990, 690);
  setMinimumSize(760, 520);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  QFrame* header = NewFrame(QStringLiteral("HeaderBand"), {QStringLiteral("DiffResultHeader")}, this);
  auto* headerStack = new QVBoxLayout(header);
  headerStack->setContentsMargins(20, 16, 20, 14);
  headerStack->setSpacing(8);
  headerTitle_ = NewLabel(QStringLiteral("HeaderTitleText"), QStringLiteral("Diff Results"),
                          {QStringLiteral("DiffResultTitle")}, header);
  headerStack->addWidget(headerTitle_);
  summaryText_ = NewLabel(QStringLiteral("SummaryText"), {}, {}, header);
  summaryText_->setFont(AppFonts::Sized(AppFonts::Ui(), 13));
  summaryText_->hide();
  headerStack->addWidget(summaryText_);

  auto* badges = new QWidget(header);
  badges->setObjectName(QStringLiteral("SummaryBadgesPanel"));
  auto* badgeRow = new QHBoxLayout(badges);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(8);
  // Returns the inner label, not the frame, because later updates change just the text. The
  // captured row and panel are locals, so the lambda is usable during this call only.
  const auto addBadge = [&](const QString& name, const QString& text) {
    QFrame* badge = NewFrame({}, {QStringLiteral("HeaderMetaBadge")}, badges);
    auto* inner = new QHBoxLayout(badge);
    inner->setContentsMargins(0, 0, 0, 0);
    QLabel* label = NewLabel(name, text, {QStringLiteral("HeaderMetaBadgeText")}, badge);
    inner->addWidget(label);
    badgeRow->addWidget(badge);
    return label;
  };
  leftOnlyBadge_ = addBadge(QStringLiteral("LeftOnlyBadgeText"), QStringLiteral("LeftOnly: 0"));
  rightOnlyBadge_ = addBadge(QStringLiteral("RightOnlyBadgeText"), QStringLiteral("RightOnly: 0"));
  changedBadge_ = addBadge(QStringLiteral("ChangedBadgeText"), QStringLiteral("Changed: 0"));
  unchangedBadge_ = addBadge(QStringLiteral("UnchangedBadgeText"), QStringLiteral("Unchanged: 0"));
  badgeRow->addStretch(1);
  headerStack->addWidget(badges);
  headerStack->addWidget(NewSeparator(QStringLiteral("DiffResultHeaderSeparator"), header));

  // A line without initial text starts hidden and is shown by SetInfoText once a request supplies
  // one. The hint passes its text here, so it is visible from the start and its label need not be
  // kept.
  const auto addInfo = [&](const QString& name, const QString& text = {}) {
    QLabel* label = NewLabel(name, text, {QStringLiteral("DiffResultInfoText")}, header);
    label->setWordWrap(true);
    label->setVisible(!text.isEmpty());
    headerStack->addWidget(label);
    return label;
  };
  leftInfo_ = addInfo(QStringLiteral("LeftInfoText"));
  rightInfo_ = addInfo(QStringLiteral("RightInfoText"));
  prefixInfo_ = addInfo(QStringLiteral("PrefixInfoText"));
  truncatedInfo_ = addInfo(QStringLiteral("TruncatedInfoText"));
  addInfo(QStringLiteral("HintText"), QStringLiteral("Right-click a path to open Compare Text or Compare Export."));

  commandToggle_ = new QPushButton(header);
  commandToggle_->setObjectName(QStringLiteral("CommandToggleButton"));
  commandToggle_->setFlat(true);
  StyleClasses::Set(*commandToggle_, {QStringLiteral("DiffResultCommandToggle")});
  auto* toggleRow = new QHBoxLayout(commandToggle_);
  toggleRow->setContentsMargins(0, 2, 0, 2);
  toggleRow->setSpacing(6);
  commandChevron_ = NewLabel(QStringLiteral("CommandChevron"), {}, {}, commandToggle_);
  commandChevron_->setFixedSize(kChevronSize, kChevronSize);
  commandToggleText_ = NewLabel(QStringLiteral("CommandToggleText"), QStringLiteral("Show command"),
                                {QStringLiteral("DiffResultInfoText")}, commandToggle_);
  toggleRow->addWidget(commandChevron_);
  toggleRow->addWidget(commandToggleText_);
  // A push button works out its size hint from its own text and icon, not from a layout placed
  // inside it, so the size is copied from the row of chevron and label.
  commandToggle_->setFixedSize(toggleRow->sizeHint());
  headerStack->addWidget(commandToggle_, 0, Qt::AlignLeft);

  commandPanel_ = NewFrame(QStringLiteral("CommandPanel"), {QStringLiteral("DiffResultCommandPanel")}, header);
  auto* panelLayout = new QVBoxLayout(commandPanel_);
  panelLayout->setContentsMargins(8, 6, 8, 6);
  commandText_ = new QPlainTextEdit(commandPanel_);
  commandText_->setObjectName(QStringLiteral("CommandTextBox"));
  StyleClasses::Set(*commandText_, {QStringLiteral("DiffResultCommandText")});
  commandText_->setReadOnly(true);
  commandText_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  panelLayout->addWidget(commandText_);
  commandPanel_->hide();
  headerStack->addWidget(commandPanel_);

  auto* filterRow = new QHBoxLayout();
  filterRow->setSpacing(8);
  filterBox_ = new QLineEdit(header);
  filterBox_->setObjectName(QStringLiteral("FilterBox"));
  StyleClasses::Set(*filterBox_, {QStringLiteral("DiffResultFilterBox")});
  filterBox_->setFixedHeight(32);
  filterBox_->setPlaceholderText(QStringLiteral("Filter shown results..."));
  filterBox_->setAccessibleName(QStringLiteral("Filter shown results"));
  KovraToolTipFactory::SetText(*filterBox_,
                               QStringLiteral("Filters the currently loaded list only. Aa toggles case-sensitive matching."));
  filterRow->addWidget(filterBox_, 1);
  matchCaseButton_ = new QPushButton(header);
  matchCaseButton_->setObjectName(QStringLiteral("MatchCaseButton"));
  matchCaseButton_->setFlat(true);
  StyleClasses::Set(*matchCaseButton_, {QStringLiteral("DiffResultMatchCaseButton")});
  matchCaseButton_->setAccessibleName(QStringLiteral("Match case"));
  KovraToolTipFactory::SetText(*matchCaseButton_, QStringLiteral("Match case"));
  matchCaseButton_->setMinimumWidth(40);
  matchCaseButton_->setFixedHeight(32);
  auto* matchCaseLayout = new QHBoxLayout(matchCaseButton_);
  matchCaseLayout->setContentsMargins(0, 0, 0, 0);
  matchCaseBorder_ = NewFrame(QStringLiteral("MatchCaseBorder"), {QStringLiteral("DiffResultMatchCaseBorder")},
                              matchCaseButton_);
  // The frame covers the button's face; this lets mouse events pass through the frame and its "Aa"
  // label to the button.
  matchCaseBorder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* borderLayout = new QHBoxLayout(matchCaseBorder_);
  borderLayout->setContentsMargins(10, 0, 10, 0);
  matchCaseText_ = NewLabel(QStringLiteral("MatchCaseText"), QStringLiteral("Aa"), {}, matchCaseBorder_);
  matchCaseText_->setAlignment(Qt::AlignCenter);
  matchCaseText_->setFont(AppFonts::Ui());
  borderLayout->addWidget(matchCaseText_);
  matchCaseLayout->addWidget(matchCaseBorder_);
  // As with the command toggle, the button does not measure its inner layout, so the needed width
  // is taken from there, with 40 px as the floor.
  matchCaseButton_->setMinimumWidth(std::max(40, matchCaseLayout->sizeHint().width()));
  // Installed after the border and the label exist, because the filter restyles both when the
  // pointer enters or leaves.
  matchCaseButton_->installEventFilter(this);
  filterRow->addWidget(matchCaseButton_);
  headerStack->addLayout(filterRow);
  root->addWidget(header);

  // The stretch factor gives the body the height the header does not need, so enlarging the window
  // enlarges the list.
  root->addWidget(BuildBody(), 1);

  connect(commandToggle_, &QPushButton::clicked, this, [this] {
    commandVisible_ = !commandVisible_;
    UpdateCommandToggleUi();
  });
  // Fires for typed and programmatic changes alike, so clearing the box with Escape also refreshes
  // the list without a separate call.
  connect(filterBox_, &QLineEdit::textChanged, this, [this] { ApplyFilterAndRender(); });
  connect(matchCaseButton_, &QPushButton::clicked, this, [this] {
    matchCase_ = !matchCase_;
    UpdateMatchCaseButtonVisual();
    ApplyFilterAndRender();
  });
  // Lets the window see Ctrl+F and Escape before the line edit handles the key itself.
  filterBox_->installEventFilter(this);
  // Draws both toggles from their default flags, so the chevron and the match case styling are in
  // place even when no request has been applied.
  UpdateCommandToggleUi();
  UpdateMatchCaseButtonVisual();
}

// Stacks the empty-state notice above the list; the notice is shown or hidden on its own and the
// list stays in the layout beneath it. Rows flow from the list model through the filter model to
// the view, so the indexes the view reports belong to the filter model.
QWidget* DiffResultWindow::BuildBody() {
  auto* body = new QWidget(this);
  body->setObjectName(QStringLiteral("Body"));
  auto* stack = new QVBoxLayout(body);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  emptyStateHost_ = new QWidget(body);
  auto* hostLayout = new QVBoxLayout(emptyStateHost_);
  hostLayout->setContentsMargins(20, 16, 20, 2);
  QFrame* emptyState = NewFrame(QStringLiteral("EmptyStateBorder"), {QStringLiteral("DiffResultEmptyState")},
                                emptyStateHost_);
  auto* emptyLayout = new QVBoxLayout(emptyState);
  emptyLayout->setContentsMargins(12, 12, 12, 12);
  emptyStateText_ = NewLabel(QStringLiteral("EmptyStateText"), {}, {QStringLiteral("KovraFaint")}, emptyState);
  emptyStateText_->setWordWrap(true);
  emptyLayout->addWidget(emptyStateText_);
  hostLayout->addWidget(emptyState);
  emptyStateHost_->hide();
  stack->addWidget(emptyStateHost_);

  listModel_ = new DiffResultListModel(this);
  filter_ = new DiffResultFilterModel(*listModel_, this);
  list_ = new DiffResultListView(body);
  list_->setObjectName(QStringLiteral("ResultsList"));
  StyleClasses::Set(*list_, {QStringLiteral("DiffResultList")});
  list_->setAccessibleName(QStringLiteral("Diff results"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->SetRowMargins(20, 16, 20, 20);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setResizeMode(QListView::Adjust);
  // The delegate highlights the row under the pointer, so the view has to hear about pointer moves
  // with no button pressed; the hover attribute on the viewport does the same for hover events.
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  list_->setModel(filter_);
  // A view does not take ownership of its delegate, so the list is made its parent to have it
  // deleted along with the view.
  list_->setItemDelegate(new DiffResultRowDelegate(list_));
  connect(list_, &DiffResultListView::RowMenuRequested, this, [this](const QModelIndex& index, const QPoint& at) {
    QMenu* menu = BuildRowMenu(index, this);
    // popup returns at once, so the menu has to outlive this handler. Without deletion on close,
    // each right-click would leave one more menu owned by the window until the window itself goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  });
  stack->addWidget(list_, 1);
  return body;
}

// Path and section are read now and captured by value, so the actions stay correct even if the
// filter changes and the index goes stale while the menu is open. The signal is emitted by this
// window, whichever widget owns the menu.
QMenu* DiffResultWindow::BuildRowMenu(const QModelIndex& index, QWidget* parent) {
  const QString path = index.data(Qt::DisplayRole).toString();
  const auto section = static_cast<DiffResultSection>(index.data(DiffResultListModel::SectionRole).toInt());
  auto* menu = new QMenu(parent);
  QAction* text = menu->addAction(QStringLiteral("Compare Text..."));
  text->setEnabled(!DiffResultListModel::LooksLikeDirectoryPath(path));
  QAction* exportAction = menu->addAction(QStringLiteral("Compare Export..."));
  connect(text, &QAction::triggered, this, [this, section, path] { emit CompareRequested(section, path, true); });
  connect(exportAction, &QAction::triggered, this,
          [this, section, path] { emit CompareRequested(section, path, false); });
  return menu;
}

// Can be called again with another request: texts, badges and lists are replaced and the command
// panel is folded, while the filter text and the match case choice carry over and are applied to
// the new lists.
void DiffResultWindow::ApplyRequest(const DiffResultWindowRequest& request) {
  // Stored before anything else because UpdateSummaryBadges and ApplyFilterAndRender read it and
  // return early without it.
  request_ = request;
  setWindowTitle(QStringLiteral("Diff Results"));
  headerTitle_->setText(QStringLiteral("Diff Results"));
  const DiffResultModel& model = request.Model;
  summaryText_->setText(DiffResultFilter::BuildSummaryLine(model.Summary));
  summaryText_->hide();
  UpdateSummaryBadges();

  SetInfoText(leftInfo_, QStringLiteral("Left : Snapshot (") + DiffResultFilter::FormatSnapshotTarget(request.Left) +
                             QLatin1Char(')'));
  // The left side is labelled as a snapshot in every case; the right side may be the working
  // folder, which is shown by the workspace root, as in "Right: Workspace (/src/app)".
  SetInfoText(rightInfo_, request.Right.Kind == DiffLaunchSide::kWorkingFolder
                              ? QStringLiteral("Right: Workspace (") + request.WorkspaceRoot + QLatin1Char(')')
                              : QStringLiteral("Right: Snapshot (") +
                                    DiffResultFilter::FormatSnapshotTarget(request.Right) + QLatin1Char(')'));
  const QString prefix = model.Prefix.value_or(QString());
  // Blanks count just for the test: a prefix of spaces hides the line, but a prefix with blanks
  // around it is shown unchanged.
  SetInfoText(prefixInfo_, prefix.trimmed().isEmpty() ? QString() : QStringLiteral("Prefix: ") + prefix);
  SetInfoText(truncatedInfo_, model.Truncated ? QStringLiteral("List truncated at ") +
                                                    DiffResultFilter::FormatCount(model.Limit)
                                              : QString());
  commandText_->setPlainText(request.CommandText);

  // The order is changed, right only, left only, unlike the badges, which begin with left only.
  // The lists must be loaded before ApplyFilterAndRender below, which counts their rows.
  listModel_->SetPaths(model.Changed, model.RightOnly, model.LeftOnly);
  commandVisible_ = false;
  UpdateCommandToggleUi();
  UpdateMatchCaseButtonVisual();
  ApplyFilterAndRender();
}

// The numbers come from the report's summary, not from counting the lists, so they do not change
// while the user filters.
void DiffResultWindow::UpdateSummaryBadges() {
  if (!request_) return;
  const DiffSummaryModel& summary = request_->Model.Summary;
  leftOnlyBadge_->setText(QStringLiteral("LeftOnly: ") + DiffResultFilter::FormatCount(summary.LeftOnly));
  rightOnlyBadge_->setText(QStringLiteral("RightOnly: ") + DiffResultFilter::FormatCount(summary.RightOnly));
  changedBadge_->setText(QStringLiteral("Changed: ") + DiffResultFilter::FormatCount(summary.Changed));
  unchangedBadge_->setText(QStringLiteral("Unchanged: ") + DiffResultFilter::FormatCount(summary.Unchanged));
}

// Brings panel, label and chevron in line with commandVisible_. It can be repeated without harm,
// which changeEvent relies on to recolour the chevron.
void DiffResultWindow::UpdateCommandToggleUi() {
  commandPanel_->setVisible(commandVisible_);
  if (commandVisible_) FitCommandText();
  commandToggleText_->setText(commandVisible_ ? QStringLiteral("Hide command") : QStringLiteral("Show command"));
  const char* wanted = commandVisible_ ? "IconChevronUp" : "IconChevronDown";
  const char* other = commandVisible_ ? "IconChevronDown" : "IconChevronUp";
  // If the wanted chevron has no geometry, the opposite one is drawn instead of leaving the space
  // to a missing icon.
  const char* key = IconGeometries::Find(wanted) != nullptr ? wanted : other;
  QColor color = ThemeBrushes::Color("KovraTextFaintBrush");
  color.setAlphaF(color.alphaF() * 0.85f);
  const qreal scale = devicePixelRatioF();
  // Rendered in device pixels and then tagged with the scale, so it stays sharp: at a scale of 1.5
  // the picture is 21 px wide and still takes up 14 px in the layout.
  QImage image = IconGeometries::Render(key, static_cast<int>(kChevronSize * scale), color);
  image.setDevicePixelRatio(scale);
  commandChevron_->setPixmap(QPixmap::fromImage(image));
  // Records the icon really drawn, which is the opposite chevron when the fallback was used.
  commandChevron_->setProperty("iconKey", QString::fromLatin1(key));
}

// Measures the wrapped text at the current viewport width and sets the box height from it. With a
// document margin of 4 and a frame of 1, margins is 10: text 51 px high gives 61, 15 px is raised
// to 28, and 200 px is held at 120, where the box scrolls.
void DiffResultWindow::FitCommandText() {
  // The floor of 1 keeps the measuring rectangle valid while the box has no usable width yet.
  const int width = std::max(1, commandText_->viewport()->width());
  // Breaking inside words is allowed so that a long path without blanks counts as several lines
  // instead of one very wide one.
  const QRect bounds = commandText_->fontMetrics().boundingRect(
      QRect(0, 0, width, kMaxCommandHeight * 10), Qt::TextWordWrap | Qt::TextWrapAnywhere, commandText_->toPlainText());
  const int margins = 2 * static_cast<int>(commandText_->document()->documentMargin()) + 2 * commandText_->frameWidth();
  commandText_->setFixedHeight(std::clamp(bounds.height() + margins, kMinCommandHeight, kMaxCommandHeight));
}

void DiffResultWindow::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // A new width changes where the command wraps, and with it the height needed. A folded panel is
  // skipped, since opening it measures again.
  if (commandVisible_) FitCommandText();
}

void DiffResultWindow::UpdateMatchCaseButtonVisual() {
  const QString on = QStringLiteral("DiffResultMatchCaseOn");
  const QString off = QStringLiteral("DiffResultMatchCaseOff");
  for (QWidget* widget : {static_cast<QWidget*>(matchCaseBorder_), static_cast<QWidget*>(matchCaseText_)}) {
    // Removing the opposite class before adding the current one leaves each widget with exactly
    // one of the two, however often this runs.
    StyleClasses::Remove(*widget, matchCase_ ? off : on);
    StyleClasses::Add(*widget, matchCase_ ? on : off);
  }
}

// Runs on each filter edit, on each match case toggle and after new lists are loaded. It hands the
// terms to the filter model, then adds up that model's counts over the three sections to decide on
// the empty-state notice.
void DiffResultWindow::ApplyFilterAndRender() {
  if (!request_) return;
  const QStringList terms = DiffResultFilter::SplitFilterTerms(filterBox_->text());
  filter_->SetFilter(terms, matchCase_);
  qsizetype total = 0;
  qsizetype shown = 0;
  for (const DiffResultSection section :
       {DiffResultSection::Changed, DiffResultSection::RightOnly, DiffResultSection::LeftOnly}) {
    total += filter_->TotalCount(section);
    shown += filter_->ShownCount(section);
  }
  const bool hasTerms = !terms.isEmpty();
  // Two cases show the notice: no paths at all, or paths that the terms hide completely. With 12
  // paths and a filter matching none, total is 12 and shown is 0, so it appears; one match hides
  // it again.
  emptyStateHost_->setVisible(total == 0 || (hasTerms && shown == 0));
  emptyStateText_->setText(DiffResultFilter::BuildEmptyStateText(total, shown, hasTerms));
}

void DiffResultWindow::keyPressEvent(QKeyEvent* event) {
  if (OnWindowKey(event)) return;
  // Escape with an empty filter does nothing: the window closes only through its close box.
  if (event->key() == Qt::Key_Escape) {
    // QDialog's own handler would reject the dialog on Escape, so the key must not get that far.
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Returning true keeps a key the window has taken from the filter box; other keys go on to the box
// as usual. Pointer events of the match case button are merely observed and continue to the
// button.
bool DiffResultWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filterBox_ && event->type() == QEvent::KeyPress) {
    if (OnWindowKey(static_cast<QKeyEvent*>(event))) return true;
  }
  if (watched == matchCaseButton_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
    UpdateMatchCaseButtonVisual();
  }
  return QDialog::eventFilter(watched, event);
}

void DiffResultWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // The chevron is a picture in the theme's faint text colour: a theme switch repaints it.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) UpdateCommandToggleUi();
}

// Shared by keyPressEvent and eventFilter, so the shortcuts act the same whether or not the filter
// box has the focus. Callers must stop handling the key when this returns true.
bool DiffResultWindow::OnWindowKey(QKeyEvent* event) {
  // Tests for Ctrl among the modifiers rather than Ctrl alone, so Ctrl+Shift+F focuses the filter
  // as well.
  if (event->key() == Qt::Key_F && event->modifiers().testFlag(Qt::ControlModifier)) {
    filterBox_->setFocus(Qt::ShortcutFocusReason);
    filterBox_->selectAll();
    event->accept();
    return true;
  }
  // A filter holding nothing but blanks counts as empty here: Escape is then not taken and the
  // blanks stay in the box.
  if (event->key() == Qt::Key_Escape && !filterBox_->text().trimmed().isEmpty()) {
    filterBox_->clear();
    filterBox_->setFocus(Qt::ShortcutFocusReason);
    event->accept();
    return true;
  }
  return false;
}

}  // namespace kovra::gui
