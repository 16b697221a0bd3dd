#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "gui/windows/activity/ActivityColumnWidths.h"
#include "gui/windows/activity/GuiActivityStatus.h"
#include "gui/windows/activity/ActivityWindowComposition.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;

namespace kovra::gui {

class AutosaveSwitch;
class ElidedLabel;
class SideNavigation;
class VectorIconButton;

// The "Activity" window: header figures of a workspace's activity log, one page of 100 entries
// (newest first) and every field of the selected entry. Recording is switched on and off by
// rewriting only the "enabled" flag of settings.json (GuiActivitySettingsStore::SetEnabled);
// verify, prune and clear run `kovra activity ...` through the window's own action and runner.
//
// The window reads the log synchronously on the UI thread (short read-only reads) when it opens,
// on Refresh, on page moves and after every change; never in between. Problems of the log or the
// settings are shown as the read state and as one warning message, shown once while its cause
// lasts and only while the window is visible. Only one operation runs at a time; the flags keep
// the window's own toggle writes from counting as user changes. Holds its services through the
// composition's shared owners. UI thread only; no slot lets an exception escape.
class ActivityWindow : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPageSize = 100;

  explicit ActivityWindow(QWidget* owner = nullptr);

  // Takes the stores and the action of `composition` (a missing one leaves its part unavailable)
  // and the working folder. Does not read anything.
  void SetContext(const ActivityWindowComposition& composition, const QString& workspacePath);

  // Reads settings, status and the current page again; with `keepSelection`, the selected entry
  // stays selected when it is still on the page.
  void ReloadAll(bool keepSelection);
  // Moves the page by `delta` entries (clamped into the log) and reloads.
  void MovePage(int delta);

  int PageOffset() const { return pageOffset_; }
  std::int64_t Total() const { return total_; }
  const std::vector<GuiActivityEntry>& Entries() const { return entries_; }
  // The last warning shown or queued; empty after a healthy reload.
  const QString& LastWarning() const { return lastWarning_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildHeader();
  QWidget* BuildStatistics();
  QWidget* BuildSidePane();
  QWidget* BuildEntries();
  QWidget* BuildDetails();
  void WireControls();

  void ApplyNotConfiguredState();
  void ApplyHeader(const GuiActivityStatus& status, const GuiActivitySettingsLoadResult& settings);
  void LoadPage(const QString& rememberedId, GuiActivityReadState readState);
  void SelectEntry(const QString& id);
  void UpdateSelectedEntry();
  void ClearSelectedEntry();
  void UpdatePagingControls();
  void UpdateRowLooks();
  // Gives the header's and every row's cells the column widths for the list's width and the
  // texts of the page.
  void ApplyColumnWidths();
  void SetOperationButtonsEnabled(bool enabled);
  void QueueWarningMessage(const QString& warning);
  void ShowWarningMessage(const QString& warning);

  void OnRecordToggleChanged(bool checked);
  void OnPaneToggleClick();
  enum class Operation { Verify, Prune, Clear };
  void RunActivityOperation(Operation operation);
  bool Confirm(const QString& title, const QString& message, const QString& details);
  void OpenSettingsJson();
  void OpenActivityFolder();
  // Runs `work`, showing anything it throws as an error message titled `title`.
  template <typename Work>
  void Guarded(const QString& title, Work work);
  void PostFocusList();

  QString workspacePath_;
  std::shared_ptr<SqliteGuiActivityStore> activityStore_;
  std::shared_ptr<GuiActivitySettingsStore> settingsStore_;
  std::shared_ptr<WorkspaceActivityAction> activityAction_;

  std::vector<GuiActivityEntry> entries_;
  int pageOffset_ = 0;
  std::int64_t total_ = 0;
  bool reloading_ = false;
  bool applyingHeader_ = false;
  bool operationRunning_ = false;
  bool warningShowing_ = false;
  bool opened_ = false;
  QString lastWarning_;

  VectorIconButton* paneToggle_ = nullptr;
  SideNavigation* sideNavigation_ = nullptr;
  QLabel* workspacePathText_ = nullptr;
  QLabel* entriesText_ = nullptr;
  QLabel* stateText_ = nullptr;
  QLabel* dbSizeText_ = nullptr;
  QLabel* headHashText_ = nullptr;
  QLabel* prunedText_ = nullptr;
  AutosaveSwitch* recordToggle_ = nullptr;
  QLabel* recordStateText_ = nullptr;
  VectorIconButton* refreshButton_ = nullptr;
  VectorIconButton* verifyButton_ = nullptr;
  VectorIconButton* pruneButton_ = nullptr;
  VectorIconButton* openFolderButton_ = nullptr;
  VectorIconButton* openSettingsButton_ = nullptr;
  VectorIconButton* clearButton_ = nullptr;
  QFrame* columnHeader_ = nullptr;
  QHBoxLayout* headerLayout_ = nullptr;
  std::array<ElidedLabel*, ActivityColumnWidths::kCount> headerCells_{};
  std::vector<std::array<ElidedLabel*, ActivityColumnWidths::kCount>> rowCells_;
  QListWidget* activityList_ = nullptr;
  QPushButton* prevButton_ = nullptr;
  QPushButton* nextButton_ = nullptr;
  QLabel* pageText_ = nullptr;
  std::vector<QLabel*> detailFields_;
};

}  // namespace kovra::gui
