#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "gui/kit/filestab/FilesTabComparisonRequest.h"
#include "gui/common/AsyncCtsGuard.h"
#include "gui/windows/fuse/FuseWindowComposition.h"
#include "gui/windows/fuse/SnapshotRowView.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace kovra::gui {

class FilesTabPresenter;
class NotesPresenter;
class SnapshotDetailsPane;
class SnapshotJumpController;
class SnapshotListModel;
struct OpenRequest;

// Chooses two snapshots, LEFT (whose entries win where both hold a path) and RIGHT, possibly of
// different spaces, and fuses them into a new snapshot of an output space with WorkspaceFuseAction.
// A snapshot browser of its own helps to choose: a space list, the jump box, the snapshot list and
// the Overview, Files and Notes of the highlighted snapshot; the Files tab's open, restore and
// validate requests are served for the highlighted snapshot. Lists and details are read on the thread pool and applied
// on the UI thread only while they belong to the newest reload (or detail load), so a newer one
// or the window's closing drops older results. The window changes the repository only through the
// composition's actions, which share one runner; while one runs, a busy overlay takes every click
// and the window refuses to close (the action's progress dialog offers Cancel). The composition
// is kept alive by the window. UI thread only; no exception leaves a handler.
class FuseWindow : public QDialog {
  Q_OBJECT

 public:
  // Throws ArgumentError naming "composition" when a service or an action is missing. Starts the
  // first reload.
  explicit FuseWindow(FuseWindowComposition composition, QWidget* owner = nullptr);
  ~FuseWindow() override;

  // The rows of the snapshot list, newest first.
  const std::vector<SnapshotRowView>& Rows() const { return rows_; }
  const std::optional<SnapshotRowView>& Left() const { return left_; }
  const std::optional<SnapshotRowView>& Right() const { return right_; }
  bool IsBusy() const { return busy_; }

  void reject() override;

 signals:
  // A reload applied its snapshot list (and started the details of the highlighted snapshot).
  void ReloadFinished();
  // The Overview shows the values read from manifest.db for the highlighted snapshot.
  void OverviewShown();
  // The Files tab asks to compare an entry of the highlighted snapshot with the working folder.
  void ComparisonRequested(const kovra::gui::FilesTabComparisonRequest& request);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What a Files-tab request is served for, read when it arrives.
  struct RequestContext {
    QString Root;
    QString Space;
    QString SnapshotId;
  };
  struct Card {
    QLabel* Space = nullptr;
    QLabel* Date = nullptr;
    QFrame* MillisBadge = nullptr;
    QLabel* Millis = nullptr;
    QLabel* Id = nullptr;
  };

  // FuseWindowLayout.cpp
  void BuildLayout();
  QWidget* BuildHeader();
  QWidget* BuildBrowser();
  QWidget* BuildListColumn();
  QWidget* BuildDetailColumn();
  QWidget* BuildSettingsPanel();
  QWidget* BuildCard(bool left);
  void PaintSectionIcon();

  void WireEvents();
  void UpdateWorkingFolderText();
  QString WorkspaceRoot() const;
  // SpaceCombo's entry, else the state's space; "main" when blank.
  QString RequestSpace() const;
  const SnapshotRowView* Highlighted() const;

  void ReloadAll();
  void ApplySpaces(const std::vector<std::string>& spaces);
  void ReloadSnapshots(std::stop_token token);
  void ApplySnapshots(std::vector<SnapshotListItem> items, const QString& space);
  void ApplyEmptyDetail();
  void UpdateDetailsFromPrimary();
  void UpdateOverviewFromPrimary(std::stop_token token);
  void UpdateNotesFromPrimaryIfVisible();
  bool NotesTabActive() const;
  void OnDetailTabChanged();
  void OnSpaceSelectionChanged();
  void OnAppStateChanged();

  void SetLeftFromSelected();
  void SetRightFromSelected();
  void OnSnapshotDoubleClicked();
  void UpdateSelectionFields();
  void UpdateCard(const Card& card, const std::optional<SnapshotRowView>& pick);
  void ShowError(const QString& text);
  void ClearError();
  void OnFuseClicked();
  // Shows the busy overlay from the start of the action `work` starts until it reports through
  // `done`; anything `work` throws is reported and ends it.
  void RunBusy(const std::function<void(const ActionDone& done)>& work);
  void OnNoteOpen();
  void CreatePresenters();
  void JumpToIndex(int index);
  // FuseWindowRequests.cpp
  RequestContext CurrentRequestContext() const;
  void OnFilesOpen(const QList<OpenRequest>& requests);
  void OnFilesRestore(const QList<OpenRequest>& requests);
  void OnFilesValidate(const QList<OpenRequest>& requests);
  bool TryFocusSelectedTabHeader();
  void Dispose();

  const FuseWindowComposition composition_;
  std::vector<SnapshotRowView> rows_;
  std::optional<SnapshotRowView> left_;
  std::optional<SnapshotRowView> right_;
  QString lastWorkingFolder_;
  bool suppressSpaceSelection_ = false;
  bool disposed_ = false;
  bool busy_ = false;
  AsyncCtsGuard reload_;
  AsyncCtsGuard details_;
  // The listed snapshots as the jump box searches them; replaced, never changed, by every reload.
  std::shared_ptr<const std::vector<SnapshotListItem>> listedSnapshots_;
  QMetaObject::Connection stateConnection_;

  QLabel* workingFolderPathText_ = nullptr;
  QLabel* workingFolderStateText_ = nullptr;
  QComboBox* spaceCombo_ = nullptr;
  QComboBox* outputSpaceCombo_ = nullptr;
  QLineEdit* searchBox_ = nullptr;
  QListView* snapshotList_ = nullptr;
  SnapshotListModel* model_ = nullptr;
  SnapshotDetailsPane* detailPane_ = nullptr;
  QLabel* errorText_ = nullptr;
  QLabel* sectionIcon_ = nullptr;
  Card leftCard_;
  Card rightCard_;
  QPushButton* setLeftButton_ = nullptr;
  QPushButton* setRightButton_ = nullptr;
  QPushButton* fuseButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QFrame* busyOverlay_ = nullptr;
  NotesPresenter* notes_ = nullptr;
  FilesTabPresenter* files_ = nullptr;
  SnapshotJumpController* jump_ = nullptr;
};

}  // namespace kovra::gui
