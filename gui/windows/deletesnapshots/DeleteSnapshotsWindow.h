#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <stop_token>
#include <vector>

#include "gui/run/commands/CommandOutput.h"
#include "gui/common/AsyncCtsGuard.h"
#include "gui/read/repository/SnapshotListItem.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace kovra::gui {

class AppStateService;
class CommandService;
class KovraGuiPathService;
class SnapshotListModel;
class WorkspaceSnapshotIndexService;

// The "Delete Snapshots" dialog: the user picks a space, narrows its snapshots with a filter
// (id or date text), selects several with Ctrl/Shift and deletes them, each by its own `kovra
// delete <id> --space <space>` run, strictly one after the other on the runner it is given, each
// started when the one before has finished, so the window never waits for a run. One
// progress dialog streams the runs; the first failure stops the run (later snapshots are not
// attempted), Cancel stops it as cancelled, and so does closing the window; one message reports
// the outcome. While the pass runs, Delete is disabled. Afterwards the list is read again; the
// window stays open until the user closes it.
//
// Spaces and snapshots are read on worker threads; a newer load cancels the older one and only
// the newest load's result is applied, so a slow, superseded read never replaces newer rows. A
// space chosen here becomes the application state's space. Holds its services through shared
// owners. UI thread only; no slot lets an exception escape.
class DeleteSnapshotsWindow : public QDialog {
  Q_OBJECT

 public:
  // Throws ArgumentError naming "state", "paths", "indexService" or "commands" for a missing one.
  DeleteSnapshotsWindow(std::shared_ptr<AppStateService> state, std::shared_ptr<KovraGuiPathService> paths,
                        std::shared_ptr<WorkspaceSnapshotIndexService> indexService,
                        std::shared_ptr<CommandService> commands, const QString& workspacePath,
                        const QString& space, QWidget* owner = nullptr);
  ~DeleteSnapshotsWindow() override;

  // Reads the spaces, selects the wanted one and reads its snapshots; or the snapshots only.
  void ReloadSpacesAndSnapshots();
  void ReloadSnapshots();

  // The selected rows, in list order, each id once (ignoring case).
  std::vector<SnapshotListItem> GetSelectedSnapshots() const;
  const std::vector<SnapshotListItem>& ShownSnapshots() const { return shown_; }
  // True from the confirmed Delete until the last run of the pass has ended.
  bool IsBusy() const { return busy_; }

  // "delete", the trimmed id, then "--space" and the trimmed space when it is not blank.
  static QStringList BuildDeleteArgList(const QString& space, const QString& snapshotId);

 signals:
  // After a load has put its rows into the list.
  void SnapshotsLoaded();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 private:
  void BuildLayout();
  QString GetWorkspacePath() const;
  QString ChosenSpace() const;
  void LoadSnapshots(std::stop_token stop);
  void ApplySpaces(const std::vector<std::string>& spaces);
  void ApplySnapshots(std::vector<SnapshotListItem> rows);
  void ApplyFilterPreservingSelection(bool resetSelection);
  void UpdateStatus();
  void UpdateButtons();
  void OnSpaceChanged();
  void OnDeleteClick();
  bool ConfirmBulkDelete(const QString& workspace, const QString& space,
                         const std::vector<SnapshotListItem>& selected);
  struct Deletion;
  // Starts the pass; each run's end starts the next one, the last one's end reports.
  void RunDeletion(const QString& workspace, const QString& space, const std::vector<SnapshotListItem>& selected);
  void DeleteNextSnapshot();
  void OnDeleteRunFinished(const QString& id, const CommandResult& result);
  void FinishDeletion();
  void CancelDeletion();
  void AppendDeletionOutput(const QString& text);

  std::shared_ptr<AppStateService> state_;
  std::shared_ptr<KovraGuiPathService> paths_;
  std::shared_ptr<WorkspaceSnapshotIndexService> indexService_;
  std::shared_ptr<CommandService> commands_;
  QString initialWorkspacePath_;
  QString initialSpace_;
  std::vector<SnapshotListItem> all_;
  std::vector<SnapshotListItem> shown_;
  bool busy_ = false;
  bool updatingSpaces_ = false;
  bool opened_ = false;
  AsyncCtsGuard loadGuard_;
  std::unique_ptr<Deletion> deletion_;

  QComboBox* spaceCombo_ = nullptr;
  QLineEdit* filterBox_ = nullptr;
  QListView* snapshotList_ = nullptr;
  SnapshotListModel* model_ = nullptr;
  QLabel* statusText_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
};

}  // namespace kovra::gui
