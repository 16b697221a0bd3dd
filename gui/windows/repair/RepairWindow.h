#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "gui/read/repository/GuiRepairSetRow.h"
#include "gui/run/actions/RepairPreviews.h"

class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QPushButton;

namespace kovra::gui {

class RepairActionFlyout;
class RepairSetListModel;
class SideNavigation;
class SqliteGuiRepairStore;
class VectorIconButton;
class WorkspaceRepairAction;

// The manager of a workspace's parity repair data: lists the repair sets repair.db holds for one
// space, sums them up, shows the selected set, and runs verify, repair (dry run or real), prune
// and clear (each also as a dry run) through WorkspaceRepairAction, which asks, shows progress and
// reports with this window as owner. It reads repair.db only through SqliteGuiRepairStore, on the
// UI thread, and writes nothing itself.
//
// One operation at a time: while one runs, refresh, space and set choice and the side buttons are
// off (the operation's progress dialog offers Cancel). Closing the window while an operation runs
// cancels its run; the operation then reports nothing and never calls back into the window. A
// successful repair dry run shows its counts in a result message. After a prune or clear that leaves no repair data in any space the window says
// "No repair data remains." and closes. Store and action are not owned and must outlive the
// window. UI thread only.
class RepairWindow : public QDialog {
  Q_OBJECT

 public:
  explicit RepairWindow(QWidget* owner = nullptr);
  ~RepairWindow() override;

  // Must be called once before the window is shown: a null store throws ArgumentError naming
  // "store", a null action one naming "repairAction". Takes the trimmed folder and the space
  // ("main" when blank) and reads the lists.
  void SetContext(SqliteGuiRepairStore* store, WorkspaceRepairAction* repairAction,
                  const QString& workspaceRoot, const QString& space);

  const QString& CurrentSpace() const { return currentSpace_; }
  bool IsBusy() const { return busy_; }
  bool IsPaneOpen() const;

 protected:
  bool event(QEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildHeader();
  QWidget* BuildSidePane();
  QWidget* BuildListColumn();
  QWidget* BuildDetailColumn();
  // Starts the button disabled, not pressed by Enter, and with a chevron shown while the side
  // navigation is open when `chevron` is true.
  VectorIconButton* AddSideButton(VectorIconButton* button, bool chevron);
  QLabel* AddDetailRow(QWidget* section, const QString& label, const char* name, bool selectable,
                       bool mono);

  void ReloadAll();
  void ReloadRepairSets();
  void UpdateSummary(const std::vector<GuiRepairSetRow>& rows);
  void UpdateSelectedRepairSet();
  void SetSelectedDetailsEmpty();
  void UpdateOperationState();
  void OnPaneToggleClick();
  std::optional<GuiRepairSetRow> GetSelectedCompleteRow() const;
  const GuiRepairSetRow* SelectedRow() const;

  // Called once when an operation has ended, whatever way.
  using Finished = std::function<void()>;

  // The frame of every operation: busy from `start` until the operation calls its Finished.
  void RunOperation(const std::function<void(const Finished&)>& start);
  void EndOperation();
  // Runs `work` and shows what it threw in an error message; false when it threw.
  bool ReportErrors(const std::function<void()>& work);
  void VerifySelected();
  void DryRunSelected();
  void ShowDryRunResult(const RepairDryRunPreview& preview);
  void RepairSelected();
  void PruneCurrentSpaceDryRun();
  void PruneCurrentSpace();
  void ClearCurrentSpaceDryRun();
  void ClearCurrentSpace();
  // After a prune or clear: reads the lists again and closes when nothing remains.
  void AfterRemoval(bool removed, const Finished& finished);
  // Asks nothing: tells the user and closes when no space has repair data any more.
  void CloseIfNoRepairDataRemains();
  bool HasAnyRepairData() const;

  SqliteGuiRepairStore* store_ = nullptr;
  WorkspaceRepairAction* action_ = nullptr;
  QString workspaceRoot_;
  QString currentSpace_ = QStringLiteral("main");
  int rowCount_ = 0;
  bool busy_ = false;
  bool fillingSpaces_ = false;
  // Set while the window closes itself after the last repair data went.
  bool closingSelf_ = false;

  QLabel* workspacePathText_ = nullptr;
  SideNavigation* sideNavigation_ = nullptr;
  VectorIconButton* verifyButton_ = nullptr;
  VectorIconButton* repairButton_ = nullptr;
  VectorIconButton* pruneButton_ = nullptr;
  VectorIconButton* clearButton_ = nullptr;
  RepairActionFlyout* repairFlyout_ = nullptr;
  RepairActionFlyout* pruneFlyout_ = nullptr;
  RepairActionFlyout* clearFlyout_ = nullptr;
  QComboBox* spaceCombo_ = nullptr;
  QPushButton* refreshButton_ = nullptr;
  QListView* setList_ = nullptr;
  RepairSetListModel* model_ = nullptr;
  QLabel* summaryRepairSets_ = nullptr;
  QLabel* summaryComplete_ = nullptr;
  QLabel* summaryShardBytes_ = nullptr;
  QLabel* summarySourcePhysical_ = nullptr;
  QLabel* summaryOverhead_ = nullptr;
  QLabel* selectedId_ = nullptr;
  QLabel* selectedSnapshot_ = nullptr;
  QLabel* selectedSpace_ = nullptr;
  QLabel* selectedStatus_ = nullptr;
  QLabel* selectedCreated_ = nullptr;
  QLabel* selectedCompleted_ = nullptr;
  QLabel* selectedSourceChunks_ = nullptr;
  QLabel* selectedShardBytes_ = nullptr;
};

}  // namespace kovra::gui
