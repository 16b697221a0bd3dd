#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <exception>
#include <optional>
#include <stop_token>

#include "gui/run/requests/TextDiffRequest.h"
#include "gui/run/compare/SnapshotCompareWindowComposition.h"
#include "gui/windows/textdiff/TextDiffBuildResult.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QScrollBar;
class QWidget;

namespace kovra::gui {

class DiffOverviewBar;
class CommandRun;
class ProgressWindow;
class TextDiffRowsView;

// One file side by side against another version of it: the left side is a snapshot's copy, the
// right side (the compare target) the working folder's copy or another snapshot's, which the
// window extracts itself into a private folder of the per-user "comparecache" and removes again
// when the target changes back or the window closes. Of the two, the older is shown on the left
// and the newer on the right (TextDiffSideAge), each with its card, so "Inserted" always counts
// what the newer side added.
//
// Opening reads nothing but file lengths; showing the window starts the load: the size rules
// (a question above 256 MiB, a refusal above 512 MiB), then the rows built on a worker thread
// behind a modal progress dialog whose Cancel closes the window. A refusal, a binary file or a
// read failure shows one error dialog and closes the window. Each side card has a menu that
// restores that side's file into the working folder (then the window closes: it is out of date)
// or extracts it to a folder the user picks. Every change to the repository runs `kovra` on the
// window's own runner.
//
// The rows have the keyboard focus when the window opens and scroll with the arrow, page and
// Home/End keys. The compare-target boxes change only through their lists (a click, Space,
// Alt+Down or F4 opens them): a navigation key pressed on a closed box scrolls the rows instead,
// a typed character does nothing, and the wheel does not turn them. After a run of `kovra` the
// focus goes back where it was. The opener owns the window (launchers show it with WA_DeleteOnClose). UI
// thread only; no exception leaves a slot.
class TextDiffWindow : public QDialog {
  Q_OBJECT

 public:
  // On `composition`'s runner and index. Throws ArgumentNullError naming "FilePath" when either
  // side has no file path (a path naming no file is fine: that side is empty), or naming
  // "composition" when it has no runner or no index.
  TextDiffWindow(const TextDiffRequest& request, const SnapshotCompareWindowComposition& composition,
                 QWidget* owner = nullptr);
  ~TextDiffWindow() override;

  // The whole load; also run after every compare-target change. Blocks in the dialogs' loops.
  void Load();
  // The request in force and the right file a load reads.
  const TextDiffRequest& CurrentRequest() const { return current_; }
  QString RightFilePath() const { return rightPath_; }
  // The folder of the snapshot target this window extracted, or empty.
  QString CompareTargetTempFolder() const { return compareTargetTemp_; }
  bool IsLoading() const { return loadStop_.has_value(); }
  bool IsExtracting() const { return extracting_; }
  // Whether a load has been applied since the window opened.
  bool HasLoaded() const { return loaded_; }

 signals:
  // A load was applied to the rows, or ended without rows (declined, cancelled, failed).
  void LoadFinished();

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitializeComponent();
  QWidget* BuildHeader();
  QWidget* BuildCards();
  QWidget* BuildComparisonArea();
  void ApplyThemeColors();

  // Load steps.
  bool ConfirmLargeTextDiffIfNeeded();
  void ShowProgressWindow();
  void CloseProgressWindowSilently();
  void ApplyBuildResult(TextDiffBuildResult result);
  void FinishLoad();
  // Drops the rows (both files' texts) and gives the freed memory back to the system.
  void ReleaseRows();
  // Ends a load that threw: a cancellation closes the window, anything else shows the error.
  void FailLoad(const std::exception_ptr& error);
  void ShowErrorAndClose(const QString& message, const QString& systemMessage);

  // Display.
  void ApplyRequestToUi(const TextDiffRequest& request);
  void SetDiffStatsStatus(int inserted, int deleted, int modified, int lines);
  void SetStatus(const QString& text);
  void SetBanner(const QString& text);
  // Puts the older side's card on the left.
  void ArrangeSideCards();

  // Compare target and side menus.
  void InitCompareTargetUi();
  void OnCompareTargetChanged();
  void OnTargetSpaceChanged();
  void OnTargetSnapshotChanged();
  void SwitchCompareTargetToWorkspace();
  void SwitchCompareTargetToSnapshot();
  void ApplySnapshotTargetFromUi();
  void OpenSnapshotTarget(const QString& space, const QString& snapshot, const QString& filePath,
                          bool extracted);
  void PopulateSpacesAndSnapshots(bool applyWhenFilled);
  void PopulateSnapshotsForSelectedSpace();
  const TextDiffSide& GetPreferredRightSnapshotSide() const;
  void CleanupCompareTargetTempBestEffort();
  void SetupSideContextMenus();
  void UpdateSideContextMenus();
  std::optional<TextDiffSide> GetCurrentLeftSide() const;
  std::optional<TextDiffSide> GetCurrentRightSide() const;
  bool CanOperateOnSide(const std::optional<TextDiffSide>& side) const;
  QString GetActionRelativePath() const;
  void RestoreSideToWorkspace(bool left);
  void ExtractSide(bool left);
  void ShowSimpleError(const QString& title, const QString& message);
  void SetTargetInputEnabled(bool enabled);

  SnapshotCompareWindowComposition composition_;
  TextDiffRequest current_;
  TextDiffSide left_;
  TextDiffSide right_;
  TextDiffSide working_;
  QString workspaceRoot_;
  QString relativePath_;
  QString leftPath_;
  QString rightPath_;
  // The snapshot side is newer than the compare target, so it is shown on the right.
  bool snapshotShownRight_ = false;
  QString compareTargetTemp_;

  std::optional<std::stop_source> loadStop_;
  int loadGeneration_ = 0;
  QPointer<ProgressWindow> progress_;
  bool errorShown_ = false;
  bool closed_ = false;
  bool loadStarted_ = false;
  bool loaded_ = false;
  bool selectionGuard_ = false;
  bool extracting_ = false;
  // The extraction of a snapshot target while it runs.
  QPointer<CommandRun> targetRun_;
  int targetGeneration_ = 0;

  QLabel* headerText_ = nullptr;
  QLabel* statusText_ = nullptr;
  QWidget* statsBadges_ = nullptr;
  QLabel* insertedBadgeText_ = nullptr;
  QLabel* deletedBadgeText_ = nullptr;
  QLabel* modifiedBadgeText_ = nullptr;
  QLabel* linesBadgeText_ = nullptr;
  QFrame* linesBadge_ = nullptr;
  QFrame* snapshotCard_ = nullptr;
  QFrame* targetCard_ = nullptr;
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
  QFrame* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
  QLabel* leftCompareTypeText_ = nullptr;
  QLabel* rightCompareTypeText_ = nullptr;
  TextDiffRowsView* rows_ = nullptr;
  DiffOverviewBar* overview_ = nullptr;
  QScrollBar* hscroll_ = nullptr;
  QAction* leftRestore_ = nullptr;
  QAction* leftExtract_ = nullptr;
  QAction* rightRestore_ = nullptr;
  QAction* rightExtract_ = nullptr;
};

}  // namespace kovra::gui
