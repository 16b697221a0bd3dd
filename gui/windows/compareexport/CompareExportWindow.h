#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "gui/run/actions/OutputFolderChoice.h"
#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/compare/SnapshotCompareWindowComposition.h"
#include "gui/windows/compareexport/CompareExportJob.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovra::gui {

class CompareExportEngine;
class CompareExportProgressSteps;

// "Compare Export": writes the left copy (a snapshot) and the right copy (the working folder or
// a snapshot picked here) of one file or folder into an empty folder the user chooses, for an
// external comparison tool. Export checks the folder again, asks before a whole snapshot root is
// written, and runs CompareExportEngine into a staging folder inside it, shown as progress steps;
// only a complete export is promoted into the folder, so a cancelled or failed one leaves it
// empty. The window never writes to the repository: snapshot sides are `kovra extract` runs on
// the composition's runner.
//
// The destination must exist, be empty and lie outside the working folder both as typed and with
// every link resolved, so that an export can never write into the working folder. Export is
// enabled only for such a folder, while no export runs, and when a snapshot target names its
// space and snapshot. Failures outside a progress step are shown in a message of this window; a
// finished export opens the folder and says so, naming it, in a message and in the status line.
//
// UI thread. Export starts the steps and returns; the window reacts when the last one ends.
// Closing the window meanwhile cancels the run, which then ends as cancelled (a window that
// deletes itself on close is deleted only after that). Message dialogs are modal to this window.
class CompareExportWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 860;

  // Throws ArgumentNullError naming "composition" without a runner or an index.
  explicit CompareExportWindow(const SnapshotCompareWindowComposition& composition,
                               FolderPicker picker = OutputFolderChoice::SystemPicker(),
                               QWidget* parent = nullptr);
  // Throws ArgumentNullError naming "FilePath" when a side has no file path (null text).
  CompareExportWindow(const CompareExportRequest& request,
                      const SnapshotCompareWindowComposition& composition,
                      FolderPicker picker = OutputFolderChoice::SystemPicker(),
                      QWidget* parent = nullptr);
  ~CompareExportWindow() override;

  // The destination check: the absolute folder and "OK.", or false and the reason.
  bool TryValidateDestination(QString& destination, QString& message) const;
  void ValidateDestinationAndUpdateUi();
  QString GetEffectiveRelativePathForExport() const;
  CompareExportSide GetCurrentLeftSide() const { return left_; }
  CompareExportSide GetCurrentRightSide() const;
  QString GetLeftFolderName() const;
  QString GetRightFolderName() const;
  void UpdateExportPlanText();
  void SetBanner(const QString& text);
  bool IsRunning() const { return runCancel_.has_value(); }
  // The compare target is a snapshot (CompareTargetCombo on "snapshot").
  bool IsSnapshotTarget() const;

  // Named controls, for the layout and for tests.
  QLabel* HeaderText() const { return headerText_; }
  QLabel* FooterText() const { return footerText_; }
  QComboBox* SnapshotTypeCombo() const { return snapshotTypeCombo_; }
  QComboBox* SnapshotSpaceCombo() const { return snapshotSpaceCombo_; }
  QComboBox* SnapshotIdCombo() const { return snapshotIdCombo_; }
  QComboBox* CompareTargetCombo() const { return compareTargetCombo_; }
  QComboBox* TargetSpaceCombo() const { return targetSpaceCombo_; }
  QComboBox* TargetSnapshotCombo() const { return targetSnapshotCombo_; }
  QLabel* SnapshotFileText() const { return snapshotFileText_; }
  QLabel* SnapshotSizeText() const { return snapshotSizeText_; }
  QLabel* WorkspaceFileText() const { return workspaceFileText_; }
  QLabel* WorkspaceSizeText() const { return workspaceSizeText_; }
  QFrame* SnapshotPanelCard() const { return snapshotPanelCard_; }
  QFrame* TargetPanelCard() const { return targetPanelCard_; }
  QFrame* Banner() const { return banner_; }
  QLabel* BannerText() const { return bannerText_; }
  QLineEdit* DestinationPathBox() const { return destinationPathBox_; }
  QPushButton* ChooseFolderButton() const { return chooseFolderButton_; }
  QLabel* DestinationValidationText() const { return destinationValidationText_; }
  QPushButton* ExportPlanButton() const { return exportPlanButton_; }
  QLabel* ExportPlanChevron() const { return exportPlanChevron_; }
  QFrame* ExportPlanFrame() const { return exportPlanFrame_; }
  QLabel* ExportPlanText() const { return exportPlanText_; }
  QPushButton* ExportButton() const { return exportButton_; }
  QPushButton* CancelButton() const { return cancelButton_; }
  // The two items of each side menu: restore, then extract.
  const std::vector<QAction*>& LeftMenuActions() const { return leftMenuActions_; }
  const std::vector<QAction*>& RightMenuActions() const { return rightMenuActions_; }
  CompareExportProgressSteps& Steps() const { return *steps_; }

 signals:
  // After a successful export, with the destination, before the folder is opened.
  void Exported(const QString& destination);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void InitializeComponent();
  void ApplyTheme();
  void SetUpFromRequest(const CompareExportRequest& request);
  void ApplyRequestToUi();
  void InitCompareTargetUi();
  void SetWorkspaceTargetState();
  void SetSnapshotTargetState();
  void PopulateSpacesAndSnapshots();
  void PopulateSnapshotsForSelectedSpace();
  CompareExportSide GetPreferredRightSnapshotSide() const;
  void OnTargetChanged();
  void UpdateRightPreviewFromTargetSelection();
  void ToggleExportPlan();
  void ChooseFolderButton_Click();
  void ExportButton_Click();
  // After the export's last step (or its failure before any): clean-up, buttons, message, open.
  void EndExportRun(const QString& destination, const QString& staging, int failedStepsBefore,
                    std::exception_ptr error);
  // A finished export: the status line and a message name the folder, which is opened.
  void ReportExported(const QString& destination);
  void CancelButton_Click();
  // Asks the export under way to stop and shows it as stopping.
  void StopRun();
  bool ConfirmRootExport(const QString& destination);
  CompareExportJob BuildJob() const;
  void SetupSideContextMenus();
  void UpdateSideContextMenus();
  bool CanOperateOnSide(const CompareExportSide& side) const;
  void RestoreSideToWorkspace(bool left);
  void ExtractSide(bool left);
  void ShowSimpleError(const QString& title, const QString& message);
  bool TargetIsComplete() const;
  QString SelectedText(const QComboBox* combo) const;

  SnapshotCompareWindowComposition composition_;
  FolderPicker picker_;
  std::unique_ptr<CompareExportProgressSteps> steps_;
  std::optional<CompareExportRequest> request_;
  CompareExportSide left_;
  CompareExportSide right_;
  CompareExportSide workingSide_;
  QString workspaceRoot_;
  QString relativePath_;
  bool isDirectory_ = false;
  std::optional<std::stop_source> runCancel_;
  std::unique_ptr<CompareExportEngine> exportEngine_;
  bool deleteAfterRun_ = false;
  bool selectionGuard_ = false;
  bool planExpanded_ = false;
  std::vector<QAction*> leftMenuActions_;
  std::vector<QAction*> rightMenuActions_;

  QLabel* headerText_ = nullptr;
  QLabel* footerText_ = nullptr;
  QComboBox* snapshotTypeCombo_ = nullptr;
  QComboBox* snapshotSpaceCombo_ = nullptr;
  QComboBox* snapshotIdCombo_ = nullptr;
  QComboBox* compareTargetCombo_ = nullptr;
  QComboBox* targetSpaceCombo_ = nullptr;
  QComboBox* targetSnapshotCombo_ = nullptr;
  QLabel* snapshotFileText_ = nullptr;
  QLabel* snapshotSizeText_ = nullptr;
  QLabel* workspaceFileText_ = nullptr;
  QLabel* workspaceSizeText_ = nullptr;
  QFrame* snapshotPanelCard_ = nullptr;
  QFrame* targetPanelCard_ = nullptr;
  QFrame* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QLabel* folderIcon_ = nullptr;
  QLineEdit* destinationPathBox_ = nullptr;
  QPushButton* chooseFolderButton_ = nullptr;
  QLabel* destinationValidationText_ = nullptr;
  QPushButton* exportPlanButton_ = nullptr;
  QLabel* exportPlanChevron_ = nullptr;
  QFrame* exportPlanFrame_ = nullptr;
  QLabel* exportPlanText_ = nullptr;
  QPushButton* exportButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kovra::gui
