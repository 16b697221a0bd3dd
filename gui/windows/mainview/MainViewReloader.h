#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "gui/common/AsyncCtsGuard.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"

class QComboBox;
class QListView;

namespace kovra::gui {

class SnapshotListModel;
class SnapshotSelectionCoordinator;

// Loads the main view's space chooser and snapshot list from the repository. The folder listing
// and the manifest.db query run on the thread pool; the results are applied on the UI thread.
// Both kinds of load share one run-latest guard: a newer load of either kind, or Cancel, makes an
// older load apply nothing, even when its read has finished. A folder without .kovra is cleared at
// once, with no read. A read that fails shows as an empty list, and the view is told why
// (ReadProblem) unless only the spaces could not be listed. While it fills the chooser and the
// list it raises the view's suppression flags (lifted again also when a step throws), so the
// view's selection handlers do not react to its own changes. UI thread only; the controls, model
// and coordinator must outlive it.
class MainViewReloader : public QObject {
  Q_OBJECT

 public:
  struct ViewHooks {
    std::function<void(bool)> SetSpaceSelectionSuppressed;
    std::function<void(bool)> SetSnapshotSelectionSuppressed;
    // The chooser has been filled and shows this space (empty when the list is empty); the
    // snapshots of that space are loaded next.
    std::function<void(const QString&)> SpacesLoaded;
    std::function<void()> ClearOverview;
    std::function<void()> ClearNotes;
    std::function<void()> ClearFiles;
    std::function<void()> UpdateOverview;
    std::function<void()> UpdateNotes;
    std::function<void()> UpdateFiles;
    // The snapshot list could not be read: this sentence says why; empty once a load worked.
    std::function<void(const QString&)> ReadProblem;
  };

  MainViewReloader(AppStateService& state, std::shared_ptr<WorkspaceSnapshotIndexService> index,
                   QComboBox& spaces, QListView& list, SnapshotListModel& model,
                   SnapshotSelectionCoordinator& selection, ViewHooks hooks,
                   QObject* parent = nullptr);

  // The spaces of the working folder (the current-space file's space chosen, else the state's,
  // else "main"; when the list lacks it, the first listed), then that space's snapshots.
  void ReloadAll(bool selectLatest);
  // The snapshots of the chosen space (the chooser's text, else the state's space). With
  // selectLatest the selection is cleared and the newest snapshot selected in a later pass of the
  // event loop; otherwise the snapshots selected before (at most two) are selected again by id,
  // the former primary staying primary.
  void ReloadSnapshots(bool selectLatest);
  // Drops every load under way.
  void Cancel();

 signals:
  // A snapshot load has been applied, its selection included (also when nothing is listed).
  void SnapshotsLoaded();

 private:
  // Where the list stands: the first card in view and how far it is scrolled past it, or that the
  // list shows its first card. Taken before a load that keeps the selection and restored after it,
  // so cards added above (an autosave's) neither push the cards in view nor leave the newest one
  // cut at the top.
  struct ScrollAnchor {
    bool AtTop = true;
    std::string Id;
    int Offset = 0;
  };

  void ReloadSpaces(std::stop_token token, std::function<void()> then);
  void ReloadSnapshotsCore(std::stop_token token, bool selectLatest);
  void ApplySnapshots(std::vector<SnapshotListItem> items, bool selectLatest,
                      const std::vector<std::string>& keep, const ScrollAnchor& anchor);
  void RestoreSelectionByIds(const std::vector<std::string>& ids);
  ScrollAnchor TakeScrollAnchor() const;
  void RestoreScroll(const ScrollAnchor& anchor);
  void SelectLatestSnapshotInListBoxDeferred(std::stop_token token);
  void ClearForUninitialized();
  static QString ReadProblemText(std::exception_ptr error);
  QString WorkspacePath() const;
  QString CurrentSpace() const;
  bool WorkspaceLooksInitialized() const;

  AppStateService& state_;
  std::shared_ptr<WorkspaceSnapshotIndexService> index_;
  QComboBox& spaces_;
  QListView& list_;
  SnapshotListModel& model_;
  SnapshotSelectionCoordinator& selection_;
  ViewHooks hooks_;
  AsyncCtsGuard guard_;
};

}  // namespace kovra::gui
