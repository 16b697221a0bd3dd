#pragma once

#include <QDialog>
#include <QPointer>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "gui/run/requests/DiffRequest.h"
#include "gui/run/compare/SnapshotCompareWindowComposition.h"
#include "gui/windows/treediff/DiffArguments.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kovra::gui {

class CommandRun;
class CommandService;
struct CommandResult;
class DiffResultWindow;
class ElidedLabel;
class ProgressWindow;
class VectorIconView;

// The dialog that sets up and runs one tree comparison (`kovra diff`). The left side is the
// snapshot of the request and cannot be changed; the right side is the working folder or a
// snapshot the user picks; a path prefix, a list limit and "Summary only" complete the command.
// Every change validates the set-up, shows the first problem (or "OK.") and keeps a preview of the
// exact command; "Run diff" is enabled only when the set-up is valid and nothing runs.
//
// A run goes through the window's own runner (never the main view's) with "--json", shows a
// progress dialog that is modal to this window and mirrors each line of standard error in the
// footer. When the child has ended the progress dialog closes and the window is idle again; then
// the run is shown: the results, a "Diff completed" or "Diff failed" message, or for a start
// failure or a cancel an error banner and a "Diff" message. Cancel in the progress dialog, the
// window's own Cancel and closing the window all cancel the run (the child gets "cancel" on its
// standard input). Once the window is closed, nothing of its run is shown any
// more. No exception leaves a handler. UI thread only; Run starts the child and returns, and the
// window reacts when it has finished. A window set to delete itself when closed goes only once
// its run has ended; a window deleted while its run lives cancels the run with it.
class DiffWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 860;

  // The window on `composition`'s runner, filled from `request`.
  DiffWindow(const DiffRequest& request, const DiffWindowComposition& composition, QWidget* parent = nullptr);
  // The empty window on `composition`'s runner. Throws ArgumentNullError naming "composition"
  // when it has no runner or no index service.
  explicit DiffWindow(const DiffWindowComposition& composition, QWidget* parent = nullptr);
  ~DiffWindow() override;

  // Validates the current set-up and builds the argument list; the run asks for "--json".
  DiffArgumentsBuilt TryBuildDiffArguments(bool includeJson) const;
  // True from Run until the run's child has ended; its outcome is shown after that.
  bool IsRunning() const { return running_; }
  // Deletes the window (later, once no run of it is on the stack) when it has been closed. For
  // windows shown without an owner, which nobody else deletes.
  void SetDeleteWhenClosed(bool on) { deleteWhenClosed_ = on; }

 public slots:
  void done(int result) override;

 signals:
  // A read report is about to be shown in `results`, a window-modal dialog of this window that
  // deletes itself when closed; whoever opened this window serves the comparisons its rows ask
  // for (DiffResultWindow::CompareRequested).
  void ResultsShown(DiffResultWindow* results);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitializeComponent();
  QWidget* BuildHeader();
  QWidget* BuildSides();
  QWidget* BuildSideColumn(bool left);
  QWidget* BuildBanner();
  QWidget* BuildOptions();
  QWidget* BuildCommandPreview();
  QWidget* BuildFooter();

  void LoadRequest(const DiffRequest& request);
  void ApplyRequestToUi();
  void InitRightTargetUi();
  void PopulateSpacesAndSnapshots();
  void PopulateSnapshotsForSelectedSpace();
  void PrefillPrefixDefault();
  void UpdateRightPreviewFromTargetSelection();
  void UpdateCommandPreviewText();
  void ValidateOptionsAndUpdateUi();
  void UpdateFooterForRightType();
  // "Size: " and the size of `side` when it is known, else "".
  QString SideSizeText(const DiffSide& side) const;

  void RightTypeCombo_SelectionChanged();
  void RightSpaceCombo_SelectionChanged();
  void RightSnapshotCombo_SelectionChanged();
  void AnyOption_Changed();
  void ToggleCommandPreview();
  void RunButton_Click();
  void CancelButton_Click();

  // Run and outcome.
  void ShowProgressWindow(const QString& commandDisplay);
  struct RunOutput;
  void StartDiffRun(const QStringList& arguments, const QString& commandDisplay);
  void OnDiffRunFinished(const CommandResult& result, RunOutput& output, const QString& commandDisplay);
  // The results window (not waited for) or a message.
  void ShowOutcome(int exitCode, const QString& commandDisplay, const QString& standardOutput,
                   const QString& standardError, QString details);
  void ReportRunFailure(const std::exception_ptr& failure);
  // Back to idle: the progress dialog goes, Run is offered again.
  void EndRun();
  void OnProgressCancelRequested();
  void CloseProgressWindowSilently();
  void ShowSimpleError(const QString& title, const QString& message);
  void SetBanner(const QString& text);
  void CancelRun();

  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<WorkspaceSnapshotIndexService> index_;
  std::optional<DiffRequest> request_;
  QString workspaceRoot_;
  QString leftSpace_;
  QString leftSnapshotId_;
  QString comparedPath_;
  QPointer<CommandRun> run_;
  bool running_ = false;
  bool cancelRequested_ = false;
  QPointer<ProgressWindow> progress_;
  bool filling_ = false;
  bool previewExpanded_ = false;
  bool closed_ = false;
  bool deleteWhenClosed_ = false;
  std::string chevronDown_;
  std::string chevronUp_;

  QLabel* headerText_ = nullptr;
  QComboBox* leftTypeCombo_ = nullptr;
  QComboBox* leftSpaceCombo_ = nullptr;
  QComboBox* leftSnapshotCombo_ = nullptr;
  ElidedLabel* leftPathText_ = nullptr;
  QLabel* leftSizeText_ = nullptr;
  QComboBox* rightTypeCombo_ = nullptr;
  QComboBox* rightSpaceCombo_ = nullptr;
  QComboBox* rightSnapshotCombo_ = nullptr;
  ElidedLabel* rightPathText_ = nullptr;
  QLabel* rightSizeText_ = nullptr;
  QFrame* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QLineEdit* prefixBox_ = nullptr;
  QLineEdit* limitBox_ = nullptr;
  QCheckBox* noListCheckBox_ = nullptr;
  QLabel* optionsValidationText_ = nullptr;
  QPushButton* commandPreviewButton_ = nullptr;
  VectorIconView* commandPreviewChevron_ = nullptr;
  QFrame* commandPreviewFrame_ = nullptr;
  QLabel* commandPreviewText_ = nullptr;
  ElidedLabel* footerText_ = nullptr;
  QPushButton* runButton_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
};

}  // namespace kovra::gui
