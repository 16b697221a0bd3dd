/*
 * Reloads the space selector and the snapshot list from the repository. Reading happens in
 * background tasks that work on copied values, and their results are applied to the widgets
 * afterwards. Each run carries a stop token that is checked again before results are applied, so a
 * cancelled run leaves the widgets alone. While rows and selection change, a suppression flag is
 * raised through the hooks; the detail panes are updated once, after it is lowered. A run that
 * gets as far as applying snapshots ends with SnapshotsLoaded.
 */
#include "gui/windows/mainview/MainViewReloader.h"

#include <QComboBox>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/common/BackgroundRead.h"
#include "gui/kit/snapshot/SnapshotListModel.h"
#include "gui/windows/mainview/SnapshotSelectionCoordinator.h"

namespace kovra::gui {

namespace {

// Raises one of the view's suppression flags for a scope, lowering it also when a step throws.
class Suppressed {
 public:
  // Keeps a reference, so the hook must outlive the scope, and it must be set, since calling an
  // empty std::function throws. Scopes on the same flag must not be nested: the inner one would
  // lower it too early.
  explicit Suppressed(const std::function<void(bool)>& set) : set_(set) { set_(true); }
  ~Suppressed() { set_(false); }
  Suppressed(const Suppressed&) = delete;
  Suppressed& operator=(const Suppressed&) = delete;

 private:
  const std::function<void(bool)>& set_;
};

// Carries the result of the background read to the code that fills the selector.
struct SpaceLoad {
  std::vector<std::string> Names;
  std::optional<std::string> CurrentFromFile;
};

}  // namespace

MainViewReloader::MainViewReloader(AppStateService& state,
                                   std::shared_ptr<WorkspaceSnapshotIndexService> index,
                                   QComboBox& spaces, QListView& list, SnapshotListModel& model,
                                   SnapshotSelectionCoordinator& selection, ViewHooks hooks,
                                   QObject* parent)
    : QObject(parent),
      state_(state),
      index_(std::move(index)),
      spaces_(spaces),
      list_(list),
      model_(model),
      selection_(selection),
      hooks_(std::move(hooks)) {}

QString MainViewReloader::WorkspacePath() const { return state_.WorkspacePath().trimmed(); }

// The selector's choice wins over the stored name, which is used only while nothing is selected or
// the text is empty.
QString MainViewReloader::CurrentSpace() const {
  const QString chosen = spaces_.currentText();
  return spaces_.currentIndex() >= 0 && !chosen.isEmpty() ? chosen : state_.SpaceName();
}

bool MainViewReloader::WorkspaceLooksInitialized() const {
  const QString workspace = WorkspacePath();
  return !workspace.isEmpty() && UserMessages::WorkspaceLooksInitialized(workspace);
}

void MainViewReloader::Cancel() { guard_.Cancel(); }

// Spaces come first because the snapshot read asks CurrentSpace, which depends on the refilled
// selector. Both halves share one token, so cancelling stops the whole chain.
void MainViewReloader::ReloadAll(bool selectLatest) {
  guard_.RunLatest([&](std::stop_token token) {
    ReloadSpaces(token, [this, token, selectLatest] {
      if (!token.stop_requested()) ReloadSnapshotsCore(token, selectLatest);
    });
  });
}

void MainViewReloader::ReloadSnapshots(bool selectLatest) {
  guard_.RunLatest([&](std::stop_token token) { ReloadSnapshotsCore(token, selectLatest); });
}

// Calls then directly if there is no initialized workspace, otherwise after the selector has been
// filled. A cancelled load does not call it.
void MainViewReloader::ReloadSpaces(std::stop_token token, std::function<void()> then) {
  if (!WorkspaceLooksInitialized()) {
    {
      Suppressed suppressed(hooks_.SetSpaceSelectionSuppressed);
      spaces_.clear();
    }
    then();
    return;
  }
  const std::string fallback = state_.SpaceName().trimmed().toStdString();
  // The task gets its own share of the index service and copies of the strings, so it touches
  // neither widgets nor state_.
  BackgroundRead::Start(
      this,
      [index = index_, workspace = WorkspacePath().toStdString(), token] {
        SpaceLoad load;
        if (token.stop_requested()) return load;
        try {
          load.Names = index->ListSpaces(workspace);
        } catch (...) {
          // An unreadable snapshots folder lists no spaces.
        }
        load.CurrentFromFile = index->ReadCurrentSpace(workspace);
        return load;
      },
      [this, token, fallback, then = std::move(then)](SpaceLoad load) {
        if (token.stop_requested()) return;
        // A missing value falls back to the stored name, but an empty one from the file does not:
        // it becomes "main".
        std::string current = load.CurrentFromFile.value_or(fallback);
        if (current.empty()) current = "main";
        {
          Suppressed suppressed(hooks_.SetSpaceSelectionSuppressed);
          spaces_.clear();
          for (const std::string& name : load.Names) spaces_.addItem(QString::fromStdString(name));
          const auto found = std::find(load.Names.begin(), load.Names.end(), current);
          // With the names a, main, x and current main, index 1 is chosen; an unknown name gives
          // 0, and an empty list gives -1.
          spaces_.setCurrentIndex(
              load.Names.empty() ? -1
                                 : static_cast<int>(found == load.Names.end() ? 0 : found - load.Names.begin()));
        }
        if (hooks_.SpacesLoaded) hooks_.SpacesLoaded(spaces_.currentText());
        then();
      },
      [](std::exception_ptr) {});
}

// Empties the list, the selection roles and the panes, and removes an old problem text. It still
// emits SnapshotsLoaded, so listeners learn that the reload is over.
void MainViewReloader::ClearForUninitialized() {
  {
    Suppressed suppressed(hooks_.SetSnapshotSelectionSuppressed);
    model_.SetItems({});
    list_.selectionModel()->clearSelection();
    selection_.Reset();
  }
  hooks_.ClearOverview();
  hooks_.ClearNotes();
  hooks_.ClearFiles();
  if (hooks_.ReadProblem) hooks_.ReadProblem({});
  emit SnapshotsLoaded();
}

// Trailing dots are removed because a full stop follows: "disk error.." becomes "The repository
// could not be read: disk error. Run Verify for details."
QString MainViewReloader::ReadProblemText(std::exception_ptr error) {
  QString reason = UserMessages::ErrorMessageText(error).trimmed();
  while (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  return QStringLiteral("The repository could not be read: ") + reason + QStringLiteral(". Run Verify for details.");
}

void MainViewReloader::ReloadSnapshotsCore(std::stop_token token, bool selectLatest) {
  if (!WorkspaceLooksInitialized()) {
    ClearForUninitialized();
    return;
  }
  // The former primary first, so that it is primary again after the reload.
  std::vector<std::string> keep;
  // Ids are kept instead of item pointers, since the reload replaces the rows.
  if (!selectLatest) {
    for (const SnapshotListItem* item : {selection_.Primary(), selection_.Secondary()}) {
      if (item != nullptr) keep.push_back(item->SnapshotId());
    }
  }
  const auto apply = [this, token, selectLatest, keep](std::vector<SnapshotListItem> items,
                                                       const QString& problem) {
    if (token.stop_requested()) return;
    if (hooks_.ReadProblem) hooks_.ReadProblem(problem);
    // The anchor is taken while the old rows are still in the list, before ApplySnapshots replaces
    // them.
    ApplySnapshots(std::move(items), selectLatest, keep, TakeScrollAnchor());
    // The deferred step emits the signal itself once the first row is selected, so it is not
    // emitted twice.
    if (selectLatest) {
      SelectLatestSnapshotInListBoxDeferred(token);
    } else {
      emit SnapshotsLoaded();
    }
  };
  BackgroundRead::Start(
      this,
      [index = index_, workspace = WorkspacePath().toStdString(),
       space = CurrentSpace().toStdString(), token] {
        if (token.stop_requested()) return std::vector<SnapshotListItem>{};
        return index->ReadSnapshots(workspace, space);
      },
      [apply](std::vector<SnapshotListItem> items) { apply(std::move(items), {}); },
      // A damaged repository must not pass for one without snapshots: the list says why it is
      // empty.
      [apply](std::exception_ptr error) { apply({}, ReadProblemText(error)); });
}

// Swaps the rows, then either restores the selection and scroll position or leaves everything
// cleared for the deferred selection of the newest snapshot.
void MainViewReloader::ApplySnapshots(std::vector<SnapshotListItem> items, bool selectLatest,
                                      const std::vector<std::string>& keep, const ScrollAnchor& anchor) {
  {
    Suppressed suppressed(hooks_.SetSnapshotSelectionSuppressed);
    model_.SetItems(std::move(items));
    list_.selectionModel()->clearSelection();
    if (!selectLatest) {
      RestoreSelectionByIds(keep);
      RestoreScroll(anchor);
    }
  }
  if (selectLatest) {
    selection_.Reset();
    hooks_.ClearOverview();
    hooks_.ClearNotes();
    hooks_.ClearFiles();
    return;
  }
  hooks_.UpdateOverview();
  hooks_.UpdateNotes();
  hooks_.UpdateFiles();
}

void MainViewReloader::RestoreSelectionByIds(const std::vector<std::string>& ids) {
  QItemSelectionModel* selection = list_.selectionModel();
  // One at a time, the former primary first: the roles follow the snapshots, not their rows.
  for (std::size_t i = 0; i < ids.size() && i < 2; ++i) {
    const int row = model_.IndexOfId(ids[i]);
    // A snapshot that no longer exists is skipped, so if the former primary is gone, the former
    // secondary is the first to be selected.
    if (row < 0) continue;
    selection->select(model_.index(row), QItemSelectionModel::Select);
    selection_.UpdatePrimarySecondary();
  }
  // Needed when no id was found: the roles must be recomputed for an empty selection too.
  selection_.UpdatePrimarySecondary();
  selection_.UpdateItemClasses();
}

MainViewReloader::ScrollAnchor MainViewReloader::TakeScrollAnchor() const {
  const QModelIndex first = list_.indexAt(QPoint(1, 1));
  const SnapshotListItem* item = first.isValid() ? model_.ItemAt(first.row()) : nullptr;
  // A list showing its first row gets the default anchor, so it returns to the top and a newer
  // snapshot there is visible.
  if (item == nullptr || first.row() == 0) return {};
  // The offset is how far the card is scrolled out above the edge: a top of -30 gives 30.
  return {false, item->SnapshotId(), -list_.visualRect(first).top()};
}

void MainViewReloader::RestoreScroll(const ScrollAnchor& anchor) {
  const int row = anchor.AtTop ? -1 : model_.IndexOfId(anchor.Id);
  if (row < 0) {
    list_.scrollToTop();
    return;
  }
  // First puts the card at the top edge, then scrolls on by the offset: with a bar value of 500
  // and an offset of 30 it ends at 530.
  list_.scrollTo(model_.index(row), QAbstractItemView::PositionAtTop);
  list_.verticalScrollBar()->setValue(list_.verticalScrollBar()->value() + anchor.Offset);
}

void MainViewReloader::SelectLatestSnapshotInListBoxDeferred(std::stop_token token) {
  if (model_.rowCount() == 0) {
    emit SnapshotsLoaded();
    return;
  }
  // After the list has laid out its new rows.
  QTimer::singleShot(0, this, [this, token] {
    // Another reload may have started between the request and this call.
    if (token.stop_requested()) return;
    {
      Suppressed suppressed(hooks_.SetSnapshotSelectionSuppressed);
      QItemSelectionModel* selection = list_.selectionModel();
      selection->clearSelection();
      selection->select(model_.index(0), QItemSelectionModel::Select);
      // NoUpdate moves the keyboard position to the row without changing the selection made above.
      selection->setCurrentIndex(model_.index(0), QItemSelectionModel::NoUpdate);
      selection_.UpdatePrimarySecondary();
      selection_.UpdateItemClasses();
      list_.scrollTo(model_.index(0));
    }
    hooks_.UpdateOverview();
    hooks_.UpdateNotes();
    hooks_.UpdateFiles();
    emit SnapshotsLoaded();
  });
}

}  // namespace kovra::gui
