/*
 * Fills the space chooser and the snapshot list in two chained loads: ReloadAll reads the spaces,
 * ApplySpaces fills the chooser and starts ReloadSnapshots, and ApplySnapshots fills the model and
 * restores the selection. Each load takes a number from its own counter, and its result is applied
 * only while that number is still the latest. The background lambdas capture copies and the shared
 * index instead of touching the controls, which belong to the UI thread.
 */
#include "gui/mainview/MainViewReloader.h"

#include <QComboBox>
#include <QListView>
#include <algorithm>
#include <filesystem>

#include "gui/common/BackgroundRead.h"
#include "gui/mainview/SnapshotListModel.h"
#include "gui/mainview/SnapshotSelectionCoordinator.h"

namespace kovra::gui {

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

void MainViewReloader::Cancel() {
  // Loads under way hold older numbers and fail the comparison on arrival; the reads themselves
  // are not stopped.
  ++spaceGeneration_;
  ++snapshotGeneration_;
}

void MainViewReloader::ReloadAll(bool selectLatest) {
  const std::uint64_t generation = ++spaceGeneration_;
  const std::string workspace = WorkspacePath().toStdString();
  const std::string fallback = state_.SpaceName().trimmed().toStdString();
  BackgroundRead::Start(
      this,
      [index = index_, workspace, fallback] {
        SpaceLoad load;
        // A folder that is no workspace has no spaces, not even "main".
        std::error_code error;
        // With the error code argument, a path that cannot be examined counts as no directory
        // instead of throwing.
        if (workspace.empty() || !std::filesystem::is_directory(std::filesystem::path(workspace) / ".kovra", error)) {
          return load;
        }
        try {
          load.Names = index->ListSpaces(workspace);
        } catch (...) {
          // An unreadable snapshots folder lists no spaces; the current one is still shown.
        }
        // The state's name replaces only a missing value; an empty name from either source becomes
        // "main" on the next line.
        load.Current = index->ReadCurrentSpace(workspace).value_or(fallback);
        if (load.Current.empty()) load.Current = "main";
        return load;
      },
      [this, generation, selectLatest](SpaceLoad load) {
        if (generation == spaceGeneration_) ApplySpaces(std::move(load), selectLatest);
      },
      [](std::exception_ptr) {});
}

void MainViewReloader::ApplySpaces(SpaceLoad load, bool selectLatest) {
  // Clearing, adding the first item and setting the index each can change the current index and
  // emit signals, so the flag stays up until the final choice is made.
  hooks_.SetSpaceSelectionSuppressed(true);
  spaces_.clear();
  if (!load.Current.empty() &&
      std::find(load.Names.begin(), load.Names.end(), load.Current) == load.Names.end()) {
    // The current space may be missing from the listing; adding it lets findText below find it.
    // Names "a", "b" with current "main" give three entries and index 2.
    load.Names.push_back(load.Current);
  }
  for (const std::string& name : load.Names) spaces_.addItem(QString::fromStdString(name));
  // For an empty load findText returns -1, which leaves nothing chosen, and ReloadSnapshots then
  // falls back to the state's space name.
  spaces_.setCurrentIndex(spaces_.findText(QString::fromStdString(load.Current), Qt::MatchExactly));
  hooks_.SetSpaceSelectionSuppressed(false);
  ReloadSnapshots(selectLatest);
}

void MainViewReloader::ReloadSnapshots(bool selectLatest) {
  const std::uint64_t generation = ++snapshotGeneration_;
  const std::string workspace = WorkspacePath().toStdString();
  QString space = spaces_.currentText().trimmed();
  if (space.isEmpty()) space = state_.SpaceName().trimmed();
  std::vector<std::string> keep;
  if (!selectLatest) {
    // Ids are kept because row numbers may shift in the new list. Primary comes before secondary,
    // the order in which ApplySnapshots selects them again.
    for (const SnapshotListItem* item : {selection_.Primary(), selection_.Secondary()}) {
      if (item != nullptr) keep.push_back(item->SnapshotId());
    }
  }
  BackgroundRead::Start(
      this,
      [index = index_, workspace, space = space.toStdString()] {
        return index->ListSnapshots(workspace, space);
      },
      [this, generation, selectLatest, keep](std::vector<SnapshotListItem> items) {
        if (generation == snapshotGeneration_) ApplySnapshots(std::move(items), selectLatest, keep);
      },
      [](std::exception_ptr) {});
}

void MainViewReloader::ApplySnapshots(std::vector<SnapshotListItem> items, bool selectLatest,
                                      const std::vector<std::string>& keep) {
  hooks_.SetSnapshotSelectionSuppressed(true);
  model_.SetItems(std::move(items));
  selection_.Reset();
  QItemSelectionModel* selection = list_.selectionModel();
  selection->clearSelection();
  if (selectLatest) {
    // Row 0 stands for the newest snapshot, so this relies on the list arriving newest first.
    if (model_.rowCount() > 0) selection->select(model_.index(0), QItemSelectionModel::Select);
  } else {
    // One at a time, the former primary first, so it is primary again.
    for (const std::string& id : keep) {
      const int row = model_.IndexOfId(id);
      // A snapshot that is gone from the new list is skipped: with "x" and "y" kept and "x" gone,
      // only "y" is selected.
      if (row < 0) continue;
      selection->select(model_.index(row), QItemSelectionModel::Select);
      selection_.Update();
    }
  }
  // Needed for the paths without an Update in the loop: the latest was selected, or nothing was.
  selection_.Update();
  if (selection_.PrimaryRow() >= 0) list_.scrollTo(model_.index(selection_.PrimaryRow()));
  hooks_.SetSnapshotSelectionSuppressed(false);
  // The clear hooks run only when no snapshot is selected, while the update hooks below run in
  // either case, after the suppression flag is down.
  if (selection_.Primary() == nullptr) {
    hooks_.ClearOverview();
    hooks_.ClearNotes();
    hooks_.ClearFiles();
  }
  hooks_.UpdateOverview();
  hooks_.UpdateNotes();
  hooks_.UpdateFiles();
  emit SnapshotsLoaded();
}

}  // namespace kovra::gui
