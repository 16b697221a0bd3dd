#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/repository/WorkspaceSnapshotIndexService.h"
#include "gui/state/AppStateService.h"

class QComboBox;
class QListView;

namespace kovra::gui {

class SnapshotListModel;
class SnapshotSelectionCoordinator;

// Loads the main view's space chooser and snapshot list from the repository: the reads run on
// the thread pool and their results are applied on the UI thread; a newer load, or Cancel, makes
// every older result be dropped when it arrives (the latest request wins). While it fills the
// chooser and the list it raises the view's suppression flags, so the view's selection handlers
// do not react to its own changes; after a snapshot load it runs the view's refreshes. UI thread
// only; the controls, model and coordinator must outlive it.
class MainViewReloader : public QObject {
  Q_OBJECT

 public:
  struct ViewHooks {
    std::function<void(bool)> SetSpaceSelectionSuppressed;
    std::function<void(bool)> SetSnapshotSelectionSuppressed;
    std::function<void()> ClearOverview;
    std::function<void()> ClearNotes;
    std::function<void()> ClearFiles;
    std::function<void()> UpdateOverview;
    std::function<void()> UpdateNotes;
    std::function<void()> UpdateFiles;
  };

  MainViewReloader(AppStateService& state, std::shared_ptr<WorkspaceSnapshotIndexService> index,
                   QComboBox& spaces, QListView& list, SnapshotListModel& model,
                   SnapshotSelectionCoordinator& selection, ViewHooks hooks,
                   QObject* parent = nullptr);

  // The spaces of the working folder (the current one chosen: the current-space file's, else the
  // state's, else "main"), then that space's snapshots.
  void ReloadAll(bool selectLatest);
  // The snapshots of the chosen space (the chooser's, else the state's, else "main"); with
  // selectLatest the newest is selected, otherwise the snapshots selected before (at most two,
  // by id) are selected again.
  void ReloadSnapshots(bool selectLatest);
  // Drops the results of every load under way.
  void Cancel();

 signals:
  // A snapshot load has been applied (after the view's refreshes started).
  void SnapshotsLoaded();

 private:
  struct SpaceLoad {
    std::vector<std::string> Names;
    std::string Current;
  };
  void ApplySpaces(SpaceLoad load, bool selectLatest);
  void ApplySnapshots(std::vector<SnapshotListItem> items, bool selectLatest,
                      const std::vector<std::string>& keep);
  QString WorkspacePath() const;

  AppStateService& state_;
  std::shared_ptr<WorkspaceSnapshotIndexService> index_;
  QComboBox& spaces_;
  QListView& list_;
  SnapshotListModel& model_;
  SnapshotSelectionCoordinator& selection_;
  ViewHooks hooks_;
  std::uint64_t spaceGeneration_ = 0;
  std::uint64_t snapshotGeneration_ = 0;
};

}  // namespace kovra::gui
