#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "gui/kit/autosavestrip/AutosaveStatus.h"
#include "gui/kit/autosavestrip/WorkspaceAutosavePipelineResult.h"
#include "gui/read/settings/AutosaveGuiSettingsService.h"
#include "gui/read/state/AppStateService.h"

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVariantAnimation;
class QWidget;

namespace kovra::gui {

class AutosaveCountdownRing;
class AutosaveStatusIcon;
class AutosaveSwitch;
class VectorIconButton;

// The autosave strip of the main view: a switch, a settings button with a fold-out panel
// (interval, scan mode, automatic note and its format), a countdown ring and two status lines,
// one for the save and one for the note. While the switch is on, a timer runs the autosave
// pipeline every interval through the view's exclusive runner, shows its outcome in the status
// lines and, when a snapshot was created, raises SnapshotCreated (once the exclusive run has
// ended) so the view reloads its list. Settings are kept per workspace in .kovra/autosave_setting.json;
// the first save comes one full interval after the switch is turned on or the workspace loaded.
//
// A tick never waits and never nests: when the runner refuses (another command of the view runs)
// or a run of the strip itself is still going, the tick only moves the countdown and is dropped. The current workspace is the
// application state's; the space is what `space` gives ("main" when blank). Keeps references to
// its services, which must outlive it. UI thread only; no exception leaves a slot.
class AutosaveStrip : public QWidget {
  Q_OBJECT

 public:
  // Starts a run and hands `finished` to whatever ends it.
  using Work = std::function<void(const std::function<void()>& finished)>;
  // Starts `work` unless another command of the view runs; false when the work was dropped. The
  // command lasts until `work` calls `finished`.
  using ExclusiveRunner = std::function<bool(const Work& work)>;
  using SpaceProvider = std::function<QString()>;
  // Hands how one autosave ended.
  using AutosaveDone = std::function<void(const WorkspaceAutosavePipelineResult& result)>;
  // Starts one autosave (save, then the note when the settings ask for it) of `workspace` into
  // `space`, its dialogs owned by `owner`, and returns while it runs; `done` is called once when it
  // has ended. It may throw only before anything ran. The host's autosave action does the work.
  using AutosaveRun = std::function<void(QWidget* owner, const QString& workspace, const QString& space,
                                         const AutosaveGuiSettings& settings, const AutosaveDone& done)>;

  AutosaveStrip(AppStateService& state, const AutosaveGuiSettingsService& settings, AutosaveRun runAutosave,
                ExclusiveRunner runExclusive, SpaceProvider space, QWidget* parent = nullptr);
  ~AutosaveStrip() override;

  // The length of one minute of the interval (one minute; tests shorten it). Takes effect at the
  // next start of the timer.
  void SetMinuteLength(std::chrono::milliseconds length) { minute_ = length; }

  // Stops the timer, loads the workspace's settings into the controls (no echo), hides both
  // status lines and closes the panel; starts the timer when they are enabled and the workspace
  // is usable. The view calls it when the workspace changes, after StopAutosaveTimer(true).
  void LoadAutosaveSettingsForWorkspace(const QString& workspace);
  // Stops the timer and the countdown, hides both status lines and, when asked, turns the switch
  // off without storing anything. The stored settings never change here.
  void StopAutosaveTimer(bool turnSwitchOff);
  bool IsTimerRunning() const { return autosaveTimer_ != nullptr; }
  const AutosaveGuiSettings& CurrentSettings() const { return settings_; }

  void SetAutosaveSaveStatus(AutosaveSaveStatus status, std::optional<QDateTime> time);
  void SetAutosaveNoteStatus(AutosaveNoteStatus status, std::optional<QDateTime> time);
  void ApplyAutosavePipelineResult(const WorkspaceAutosavePipelineResult& result);

  // The named controls, for the view's layout and for tests.
  AutosaveSwitch* Toggle() const { return toggle_; }
  VectorIconButton* SettingsButton() const { return settingsButton_; }
  QFrame* SettingsPanel() const { return panel_; }
  QComboBox* IntervalCombo() const { return intervalCombo_; }
  QComboBox* ScanModeCombo() const { return scanModeCombo_; }
  AutosaveSwitch* NoteToggle() const { return noteToggle_; }
  QComboBox* NoteDetailCombo() const { return detailCombo_; }
  AutosaveCountdownRing* CountdownRing() const { return ring_; }
  QLabel* SaveStatusText() const { return saveText_; }
  QLabel* NoteStatusText() const { return noteText_; }
  AutosaveStatusIcon* SaveStatusIcon() const { return saveIcon_; }
  AutosaveStatusIcon* NoteStatusIcon() const { return noteIcon_; }
  // The interval timer while autosave is on, else null.
  const QTimer* AutosaveTimer() const { return autosaveTimer_; }
  // The panel's content offset: -6 closed, 0 open, in between while it slides.
  double PanelOffset() const { return panelOffset_; }

 signals:
  // A run created a snapshot; emitted inside the exclusive run, after the status lines are set.
  void SnapshotCreated();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildRow();
  QFrame* BuildPanel();
  // Puts the status texts beside the switch when they fit there whole, else on a line below it.
  void PlaceStatus();
  void ApplyThemeColors();

  QString CurrentWorkspace() const;
  bool CanStartAutosave() const;
  void ApplyAutosaveSettingsToUi(const AutosaveGuiSettings& settings);
  void SaveAutosaveSettings();
  void StartAutosaveTimer();
  void RestartAutosaveTimer();
  void StartAutosaveCountdown(std::chrono::milliseconds interval);
  void StopAutosaveCountdown();
  void ScheduleNextAutosaveCountdown();
  void EndAutosaveCountdownRun();
  void UpdateAutosaveCountdownIndicator();
  void OnAutosaveTimerTick();
  void RunAutosave(const QString& workspace, const QString& space, const std::function<void()>& finished);
  std::chrono::milliseconds SelectedInterval() const;
  int GetSelectedAutosaveMinutes() const;
  std::string GetSelectedAutosaveScanMode() const;
  std::string GetSelectedAutosaveDetail() const;
  void SetAutosaveToggleSilently(bool checked);
  void UpdateAutosaveNoteDetailEnabled();
  void ApplyStatus(QLabel* text, AutosaveStatusIcon* icon, const AutosaveStatusLook& look,
                   const std::optional<QDateTime>& time);

  void OnAutosaveToggleChanged(bool checked);
  void OnAutosaveIntervalChanged();
  void OnAutosaveScanModeChanged();
  void OnAutosaveNoteDetailChanged();
  void OnAutosaveNoteEnabledChanged(bool checked);
  void OnAutosaveSettingsButtonClick();
  void AnimateAutosaveSettingsPanel(bool show);
  void SetAutosaveSettingsPanelVisible(bool visible);
  void SetPanelOffset(double offset);

  AppStateService& state_;
  const AutosaveGuiSettingsService& settingsService_;
  AutosaveRun runAutosave_;
  ExclusiveRunner runExclusive_;
  SpaceProvider space_;
  std::chrono::milliseconds minute_{std::chrono::minutes(1)};

  AutosaveGuiSettings settings_;
  QTimer* autosaveTimer_ = nullptr;
  QTimer countdownTimer_;
  std::chrono::milliseconds interval_{0};
  std::optional<QDateTime> nextDue_;
  int runningCount_ = 0;
  bool inRun_ = false;
  bool settingToggle_ = false;
  bool applyingSettings_ = false;
  bool panelVisible_ = false;
  double panelOffset_ = -6;
  QPointer<QVariantAnimation> panelAnimation_;
  AutosaveStatusLook saveLook_;
  AutosaveStatusLook noteLook_;

  AutosaveSwitch* toggle_ = nullptr;
  QLabel* toggleLabel_ = nullptr;
  VectorIconButton* settingsButton_ = nullptr;
  QHBoxLayout* rowLayout_ = nullptr;
  QWidget* status_ = nullptr;
  QWidget* statusContent_ = nullptr;
  QWidget* statusLine_ = nullptr;
  AutosaveCountdownRing* ring_ = nullptr;
  QWidget* saveGroup_ = nullptr;
  QWidget* noteGroup_ = nullptr;
  AutosaveStatusIcon* saveIcon_ = nullptr;
  AutosaveStatusIcon* noteIcon_ = nullptr;
  QLabel* saveText_ = nullptr;
  QLabel* noteText_ = nullptr;
  QFrame* panel_ = nullptr;
  QWidget* panelContent_ = nullptr;
  QComboBox* intervalCombo_ = nullptr;
  QComboBox* scanModeCombo_ = nullptr;
  AutosaveSwitch* noteToggle_ = nullptr;
  QComboBox* detailCombo_ = nullptr;
  QWidget* detailDivider_ = nullptr;
  QWidget* detailRow_ = nullptr;
};

}  // namespace kovra::gui
