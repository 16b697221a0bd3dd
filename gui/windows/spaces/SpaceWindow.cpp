/*
 * Builds a dialog that lists a workspace's spaces on the left and offers create, rename, switch
 * and delete on the right, handing the work itself to WorkspaceEditSpaceAction. The first listing
 * starts just after the window is first shown, and ReloadSpaces passes its result to ShowItems,
 * which rebuilds the rows. The button handlers go through RunCommand, which lets one command run
 * at a time and reloads the list after a success. The rows on screen and items_ share one order,
 * so the selected row number is also the index of its space.
 */
#include "gui/windows/spaces/SpaceWindow.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/kit/controls/ElidedLabel.h"
#include "gui/kit/theme/StyleClasses.h"

namespace kovra::gui {

namespace {

// The height and width are fixed, so the layout is never resized by the user. kPaneWidth is used
// twice, for the pane itself and for the minimum width of its grid column.
constexpr int kWidth = 760;
constexpr int kHeight = 570;
constexpr int kPaneWidth = 220;
// Dynamic property on each row frame that records whether the row is drawn as selected.
// UpdateRowLooks compares it with the real selection to find the rows that changed.
constexpr const char* kSelectedProperty = "rowSelected";

// Returns the widget it was given, with its own type, so that a new widget can be classed and
// passed to a layout in one expression.
template <typename T>
T* Classed(T* widget, const QStringList& classes) {
  StyleClasses::Set(*widget, classes);
  return widget;
}

QPushButton* ActionButton(const QString& name, const QString& text, bool danger = false) {
  auto* button = new QPushButton(text);
  button->setObjectName(name);
  // In a QDialog a push button is auto-default unless told otherwise, and Enter in a name box
  // could then press an unrelated button. With this off, Enter acts only through the returnPressed
  // connections in BuildLayout.
  button->setAutoDefault(false);
  QStringList classes{QStringLiteral("SpaceWindowActionButton")};
  if (danger) classes.append(QStringLiteral("SpaceWindowDangerActionButton"));
  StyleClasses::Set(*button, classes);
  return button;
}

QLineEdit* NameBox(const QString& name, const QString& watermark) {
  auto* box = new QLineEdit();
  box->setObjectName(name);
  box->setPlaceholderText(watermark);
  // Same height as BoxAndButton gives the button beside it, so the two line up.
  box->setFixedHeight(36);
  return box;
}

// Title, hint and the section's controls, 8 apart.
QVBoxLayout* Section(const QString& title, const QString& hint) {
  auto* section = new QVBoxLayout();
  section->setSpacing(8);
  section->addWidget(Classed(new QLabel(title), {QStringLiteral("SpaceSectionTitle")}));
  auto* hintLabel = Classed(new QLabel(hint), {QStringLiteral("SpaceSectionHint")});
  hintLabel->setWordWrap(true);
  section->addWidget(hintLabel);
  return section;
}

// A text box and its button side by side, 10 apart.
QHBoxLayout* BoxAndButton(QLineEdit* box, QPushButton* button) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  button->setMinimumWidth(112);
  button->setFixedHeight(36);
  row->addWidget(box, 1);
  row->addWidget(button);
  return row;
}

// The trailing stretch takes the spare width, which keeps the button at its natural size instead
// of filling the column.
QHBoxLayout* LeftAligned(QPushButton* button) {
  auto* row = new QHBoxLayout();
  row->addWidget(button);
  row->addStretch();
  return row;
}

// One list row: dot, name cut with an ellipsis, and the "Current" pill on the current space.
QWidget* BuildRow(const SpaceItem& item) {
  auto* holder = new QWidget();
  auto* outer = new QVBoxLayout(holder);
  // The 8 pixels at the bottom are the gap between two rows. They belong to the holder and not to
  // the framed row, so the selected look does not cover them.
  outer->setContentsMargins(0, 0, 0, 8);
  auto* row = Classed(new QFrame(), {QStringLiteral("SpaceListRow")});
  // UpdateRowLooks finds the frame inside the holder by this object name, so both places must use
  // the same text.
  row->setObjectName(QStringLiteral("SpaceListRow"));
  outer->addWidget(row);
  auto* grid = new QHBoxLayout(row);
  grid->setContentsMargins(12, 10, 12, 10);
  grid->setSpacing(10);
  auto* dot = Classed(new QFrame(), {QStringLiteral("SpaceListDot")});
  dot->setFixedSize(6, 6);
  grid->addWidget(dot, 0, Qt::AlignVCenter);
  auto* name = Classed(new ElidedLabel(), {QStringLiteral("SpaceListName")});
  name->setText(item.Name);
  name->setObjectName(QStringLiteral("SpaceListName"));
  grid->addWidget(name, 1, Qt::AlignVCenter);
  if (item.IsCurrent) {
    auto* badge = Classed(new QFrame(), {QStringLiteral("SpaceCurrentBadge")});
    badge->setObjectName(QStringLiteral("SpaceCurrentBadge"));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(Classed(new QLabel(QStringLiteral("Current")), {QStringLiteral("SpaceCurrentBadgeText")}));
    grid->addWidget(badge, 0, Qt::AlignVCenter);
  }
  return holder;
}

// Qt does not apply style sheet rules again when a dynamic property changes, so the style is
// removed and set again by hand. The children are included because a rule for the dot, name or
// badge may depend on the property of the row around them.
void Repolish(QWidget& widget) {
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
  for (QWidget* child : widget.findChildren<QWidget*>()) {
    child->style()->unpolish(child);
    child->style()->polish(child);
  }
}

}  // namespace

// Only builds the controls and reads no spaces, so the list is empty until showEvent starts the
// first listing. With a null editSpace the window still opens, but ReloadSpaces and RunCommand
// return at once.
SpaceWindow::SpaceWindow(const QString& workspaceRoot, WorkspaceEditSpaceAction* editSpace, QWidget* owner)
    : QDialog(owner), workspaceRoot_(workspaceRoot), editSpace_(editSpace) {
  setObjectName(QStringLiteral("SpaceWindow"));
  setWindowTitle(QStringLiteral("Spaces"));
  setFixedSize(kWidth, kHeight);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  BuildLayout();
}

// Lays out a grid of three columns (list pane, one-pixel rule, sections) and three rows (content,
// rule, footer). The content row and the third column have the stretch and take all spare space;
// the footer rule and footer span all three columns.
void SpaceWindow::BuildLayout() {
  auto* root = new QGridLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->setColumnMinimumWidth(0, kPaneWidth);
  root->setColumnStretch(2, 1);
  root->setRowStretch(0, 1);

  auto* pane = Classed(new QFrame(), {QStringLiteral("SpaceListPane")});
  pane->setFixedWidth(kPaneWidth);
  auto* paneLayout = new QVBoxLayout(pane);
  paneLayout->setContentsMargins(16, 18, 16, 18);
  paneLayout->setSpacing(14);
  paneLayout->addWidget(Classed(new QLabel(QStringLiteral("SPACES")), {QStringLiteral("SpacesCaption")}));
  spacesList_ = new QListWidget();
  spacesList_->setObjectName(QStringLiteral("SpacesList"));
  spacesList_->setSelectionMode(QAbstractItemView::SingleSelection);
  spacesList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  spacesList_->setFrameShape(QFrame::NoFrame);
  // Without this policy the list would not emit customContextMenuRequested, and the row menu would
  // never open.
  spacesList_->setContextMenuPolicy(Qt::CustomContextMenu);
  paneLayout->addWidget(spacesList_, 1);
  root->addWidget(pane, 0, 0);

  auto* rule = Classed(new QFrame(), {QStringLiteral("SpaceRule")});
  rule->setFixedWidth(1);
  root->addWidget(rule, 0, 1);

  newSpaceNameBox_ = NameBox(QStringLiteral("NewSpaceNameBox"), QStringLiteral("Space name"));
  renameNewNameBox_ = NameBox(QStringLiteral("RenameNewNameBox"), QStringLiteral("New name"));
  createButton_ = ActionButton(QStringLiteral("CreateButton"), QStringLiteral("Create"));
  renameButton_ = ActionButton(QStringLiteral("RenameButton"), QStringLiteral("Rename"));
  switchButton_ = ActionButton(QStringLiteral("SwitchButton"), QStringLiteral("Switch current space..."));
  deleteButton_ = ActionButton(QStringLiteral("DeleteButton"), QStringLiteral("Delete selected space..."), true);
  auto* sections = new QVBoxLayout();
  sections->setContentsMargins(22, 18, 22, 0);
  sections->setSpacing(26);
  auto* create = Section(QStringLiteral("Create new space"),
                         QStringLiteral("Creates an empty space; the current space stays as it is."));
  create->addLayout(BoxAndButton(newSpaceNameBox_, createButton_));
  sections->addLayout(create);
  auto* rename = Section(QStringLiteral("Rename selected"), QStringLiteral("Renames the currently selected space folder."));
  rename->addLayout(BoxAndButton(renameNewNameBox_, renameButton_));
  sections->addLayout(rename);
  auto* use = Section(QStringLiteral("Switch active space"), QStringLiteral("Switch the active space to the selected entry."));
  use->addLayout(LeftAligned(switchButton_));
  sections->addLayout(use);
  auto* remove = Section(QStringLiteral("Delete selected space"),
                         QStringLiteral("Deletes the selected space folder. The current space cannot be deleted."));
  remove->addLayout(LeftAligned(deleteButton_));
  sections->addLayout(remove);
  sections->addStretch();
  root->addLayout(sections, 0, 2);

  auto* footerRule = Classed(new QFrame(), {QStringLiteral("SpaceRule")});
  footerRule->setFixedHeight(1);
  root->addWidget(footerRule, 1, 0, 1, 3);
  closeButton_ = ActionButton(QStringLiteral("CloseButton"), QStringLiteral("Close"));
  closeButton_->setFixedWidth(100);
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 14, 18, 18);
  footer->setSpacing(8);
  footer->addStretch();
  footer->addWidget(closeButton_);
  root->addLayout(footer, 2, 0, 1, 3);

  // Enter in a name box presses that box's button, as long as it is on.
  for (const auto& [box, button] : {std::pair{newSpaceNameBox_, createButton_}, std::pair{renameNewNameBox_, renameButton_}}) {
    connect(box, &QLineEdit::returnPressed, button, [button] {
      if (button->isEnabled()) button->click();
    });
  }
  connect(createButton_, &QPushButton::clicked, this, &SpaceWindow::CreateButton_Click);
  connect(renameButton_, &QPushButton::clicked, this, &SpaceWindow::RenameButton_Click);
  connect(switchButton_, &QPushButton::clicked, this, &SpaceWindow::SwitchButton_Click);
  connect(deleteButton_, &QPushButton::clicked, this, &SpaceWindow::DeleteButton_Click);
  // Escape closes the dialog as this button does (QDialog::reject).
  connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
  // Follows changes by mouse and keyboard. ShowItems blocks the list's signals while it fills the
  // list and calls UpdateRowLooks itself.
  connect(spacesList_, &QListWidget::itemSelectionChanged, this, &SpaceWindow::UpdateRowLooks);
  connect(spacesList_, &QListWidget::customContextMenuRequested, this, &SpaceWindow::OnRowMenuRequested);
}

// Reads the spaces and replaces the rows. When the listing throws or returns no value, `listed`
// stays empty and the list is shown empty, so rows from an earlier reading are not left standing.
void SpaceWindow::ReloadSpaces() {
  if (editSpace_ == nullptr) return;
  // Each call takes its own number. If call 1 is held up by a message while call 2 starts, the
  // counter is 2 when call 1 goes on; 1 differs from 2, so call 1 drops its result.
  const unsigned generation = ++listingGeneration_;
  std::optional<std::vector<WorkspaceEditSpaceAction::SpaceSnapshot>> listed;
  try {
    listed = editSpace_->TryList(this, workspaceRoot_, {});
  } catch (...) {
    // The exception has to be fetched inside the catch block, since std::current_exception returns
    // null once the handler has ended.
    UserMessages::Inform(this, QStringLiteral("Space load failed"), QStringLiteral("Failed to read spaces from the workspace."),
                         UserMessages::ErrorMessageText(std::current_exception()), MessageWindowIcon::Error);
  }
  // A listing that waited on a message while a newer one ran must not replace the newer rows.
  if (generation != listingGeneration_) return;
  std::vector<SpaceItem> items;
  if (listed) {
    for (const auto& space : *listed) items.push_back({space.Name, space.IsCurrent});
  }
  ShowItems(items);
}

void SpaceWindow::ShowItems(const std::vector<SpaceItem>& items) {
  // Must hold the same entries in the same order as the rows added below, because GetSelected uses
  // the row number as an index into it.
  items_ = items;
  // Clearing and selecting would otherwise emit itemSelectionChanged while the rows are only
  // partly built. The one UpdateRowLooks call at the end stands in for those signals.
  const QSignalBlocker blocker(spacesList_);
  spacesList_->clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto* row = new QListWidgetItem(spacesList_);
    row->setData(Qt::UserRole, items[i].Name);
    QWidget* widget = BuildRow(items[i]);
    // A list item does not take its height from the widget placed on it, so the widget's size hint
    // is copied over before it is set.
    row->setSizeHint(widget->sizeHint());
    spacesList_->setItemWidget(row, widget);
  }
  // Selects the current space, or the first row when none is marked. With three spaces and the
  // second one current, the difference of the iterators gives row 1; an empty list gets no
  // selection.
  const auto current = std::find_if(items.begin(), items.end(), [](const SpaceItem& item) { return item.IsCurrent; });
  if (!items.empty()) spacesList_->setCurrentRow(current == items.end() ? 0 : static_cast<int>(current - items.begin()));
  UpdateRowLooks();
}

// Brings the look of the rows in line with the selection and restyles only rows whose state
// differs. A new row has no property yet, which reads as false, so an unselected new row is
// skipped.
void SpaceWindow::UpdateRowLooks() {
  for (int i = 0; i < spacesList_->count(); ++i) {
    QListWidgetItem* item = spacesList_->item(i);
    QWidget* widget = spacesList_->itemWidget(item);
    if (widget == nullptr) continue;
    auto* row = widget->findChild<QFrame*>(QStringLiteral("SpaceListRow"));
    if (row == nullptr || row->property(kSelectedProperty).toBool() == item->isSelected()) continue;
    row->setProperty(kSelectedProperty, item->isSelected());
    Repolish(*row);
  }
}

// Returns a copy, so the name a handler works with does not change when ShowItems replaces items_.
// Gives no value when nothing is selected or the row has no matching entry.
std::optional<SpaceItem> SpaceWindow::GetSelected() const {
  const QList<QListWidgetItem*> selected = spacesList_->selectedItems();
  if (selected.isEmpty()) return std::nullopt;
  const int row = spacesList_->row(selected.front());
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return std::nullopt;
  return items_[static_cast<std::size_t>(row)];
}

// Common frame of the four commands. `start` is called before this method returns, which is why
// the handlers' start lambdas can capture locals by reference; the completion may come later, so
// it holds its title and success step by value.
void SpaceWindow::RunCommand(const QString& failedTitle, const StartCommand& start,
                             const std::function<void()>& onSuccess) {
  if (editSpace_ == nullptr || commandRunning_) return;
  // Set before `start`, because the completion might be called from inside it. Set afterwards, the
  // flag would then stay on and the buttons would remain disabled.
  SetCommandRunning(true);
  // The action never calls back after this window closed or went: `this` is alive here.
  start([this, failedTitle, onSuccess](const WorkspaceEditSpaceAction::CommandOutcome& outcome) {
    // Comes first so that the buttons work again on every way out, including the error path, which
    // returns early.
    SetCommandRunning(false);
    if (outcome.Error) {
      UserMessages::Inform(this, failedTitle, UserMessages::ErrorMessageText(outcome.Error),
                       QStringLiteral("Working folder:\n") + workspaceRoot_, MessageWindowIcon::Error);
      return;
    }
    // An outcome with neither an error nor success ends quietly: no message, no reload, and the
    // text in the name boxes stays.
    if (outcome.Succeeded) onSuccess();
  });
}

// The close button is left on while a command runs. Ending a command turns all four buttons on
// whatever is selected, so the handlers that need a selection check for it themselves.
void SpaceWindow::SetCommandRunning(bool running) {
  commandRunning_ = running;
  for (QPushButton* button : {createButton_, renameButton_, switchButton_, deleteButton_}) {
    button->setEnabled(!running);
  }
}

void SpaceWindow::CreateButton_Click() {
  const QString name = newSpaceNameBox_->text().trimmed();
  RunCommand(
      QStringLiteral("Create failed"),
      [&](const WorkspaceEditSpaceAction::CommandDone& done) {
        editSpace_->TryCreate(this, workspaceRoot_, name, done);
      },
      [this] {
        // Cleared only after success, so a name that was refused can be corrected without typing
        // it again.
        newSpaceNameBox_->clear();
        ReloadSpaces();
      });
}

// Without a selection nothing happens, not even a message. The old name comes from the selected
// entry and the new one, trimmed, from the box.
void SpaceWindow::RenameButton_Click() {
  const std::optional<SpaceItem> selected = GetSelected();
  if (!selected) return;
  const QString newName = renameNewNameBox_->text().trimmed();
  RunCommand(
      QStringLiteral("Rename failed"),
      [&](const WorkspaceEditSpaceAction::CommandDone& done) {
        editSpace_->TryRename(this, workspaceRoot_, selected->Name, newName, done);
      },
      [this] {
        renameNewNameBox_->clear();
        ReloadSpaces();
      });
}

// Also reached from the row menu, which does not look at the button's state; there the check in
// RunCommand is what stops a second command.
void SpaceWindow::SwitchButton_Click() {
  const std::optional<SpaceItem> selected = GetSelected();
  if (!selected) return;
  RunCommand(
      QStringLiteral("Switch failed"),
      [&](const WorkspaceEditSpaceAction::CommandDone& done) {
        editSpace_->TryUse(this, workspaceRoot_, selected->Name, done);
      },
      [this] { ReloadSpaces(); });
}

void SpaceWindow::DeleteButton_Click() {
  const std::optional<SpaceItem> selected = GetSelected();
  if (!selected) return;
  RunCommand(
      QStringLiteral("Delete failed"),
      [&](const WorkspaceEditSpaceAction::CommandDone& done) {
        editSpace_->TryDelete(this, workspaceRoot_, selected->Name, done);
      },
      [this] { ReloadSpaces(); });
}

void SpaceWindow::OnRowMenuRequested(const QPoint& position) {
  QListWidgetItem* item = spacesList_->itemAt(position);
  if (item == nullptr) return;
  // The clicked row has to be selected first, because SwitchButton_Click acts on the selection and
  // not on the mouse position.
  spacesList_->setCurrentItem(item);
  QMenu menu(this);
  QAction* change = menu.addAction(QStringLiteral("Change current space"));
  // The position is relative to the list's viewport, so the viewport does the mapping to the
  // screen. Closing the menu without a choice returns null, which does not match, and nothing is
  // switched.
  if (menu.exec(spacesList_->viewport()->mapToGlobal(position)) == change) SwitchButton_Click();
}

// Runs on every show, but the flag lets only the first one start a listing. Later shows just put
// the focus back on the list.
void SpaceWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  PostFocusList();
  if (firstListingStarted_) return;
  firstListingStarted_ = true;
  // After the show has been processed, so that a message about the workspace has a visible owner.
  QTimer::singleShot(0, this, [this] { ReloadSpaces(); });
}

bool SpaceWindow::event(QEvent* event) {
  // Activation also happens when a message box over this window closes, so the keyboard returns to
  // the list then too.
  if (event->type() == QEvent::WindowActivate) PostFocusList();
  return QDialog::event(event);
}

// The zero timer sets the focus after the current event has been handled, so that the handling of
// that event does not move it elsewhere. With `this` as context, the call is dropped if the window
// is destroyed first.
void SpaceWindow::PostFocusList() {
  QTimer::singleShot(0, this, [this] { spacesList_->setFocus(Qt::OtherFocusReason); });
}

}  // namespace kovra::gui
