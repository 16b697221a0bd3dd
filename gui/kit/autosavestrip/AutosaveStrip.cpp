/*
 * Runs a strip of autosave controls: a switch, a settings panel, a countdown ring and two status
 * texts. User edits go into settings_ and are saved; while the switch is on, a repeating timer
 * starts runs of runAutosave_ through runExclusive_, and each result returns by callback to the
 * status texts. Changes the code itself makes to the controls raise a flag, so that they are not
 * saved as user edits. LoadAutosaveSettingsForWorkspace is to be called for each workspace once
 * state_ holds its path, because starting and saving read the path from there.
 */
#include "gui/kit/autosavestrip/AutosaveStrip.h"

#include <QComboBox>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/kit/controls/WidgetNaming.h"
#include "gui/kit/dialogs/MessageWindow.h"
#include "gui/kit/autosavestrip/AutosaveCountdownRing.h"
#include "gui/kit/autosavestrip/AutosaveStatusIcon.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/kit/controls/ComboBoxMenuPaletteStyler.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/theme/AppFonts.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"

namespace kovra::gui {

namespace {

// Pixels by which the closed panel's content sits too high. It has to stay smaller in size than
// the content's top margin of 8, or SetPanelOffset would set a negative margin.
constexpr double kPanelClosedOffset = -6;

QFont UiFont(int pixelSize) {
  QFont font = AppFonts::Ui();
  font.setPixelSize(pixelSize);
  return font;
}

// HexRgb carries no alpha, so a translucent theme colour comes out opaque.
QString ColorRule(const QColor& color) {
  return QStringLiteral("color: %1;").arg(color.name(QColor::HexRgb));
}

// Made without a parent: the layout the caller puts it in gives it one, and with that an owner.
QComboBox* SettingsCombo(const char* name, const char* accessibleName, const QStringList& items) {
  auto* combo = Named(new QComboBox(), name);
  StyleClasses::Add(*combo, QStringLiteral("AutosaveSettingsCombo"));
  combo->addItems(items);
  combo->setCurrentIndex(0);
  combo->setFixedSize(118, 28);
  combo->setFont(UiFont(11));
  combo->setAccessibleName(QString::fromLatin1(accessibleName));
  ComboBoxMenuPaletteStyler::Attach(*combo);
  return combo;
}

// Selects the first item whose text equals `text` ignoring case; without one the selection stays.
void SetComboBoxSelectionByContent(QComboBox* combo, const QString& text) {
  const int index = combo->findText(text, Qt::MatchFixedString);
  if (index >= 0) combo->setCurrentIndex(index);
}

constexpr int kRowSpacing = 10;

QFrame* Divider() {
  auto* line = new QFrame();
  StyleClasses::Add(*line, QStringLiteral("KovraDivider"));
  line->setFixedHeight(1);
  return line;
}

}  // namespace

AutosaveStrip::AutosaveStrip(AppStateService& state, const AutosaveGuiSettingsService& settings,
                             AutosaveRun runAutosave, ExclusiveRunner runExclusive,
                             SpaceProvider space, QWidget* parent)
    : QWidget(parent),
      state_(state),
      settingsService_(settings),
      runAutosave_(std::move(runAutosave)),
      runExclusive_(std::move(runExclusive)),
      space_(std::move(space)) {
  setObjectName(QStringLiteral("AutosaveStrip"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BuildRow());
  // An empty second line under the row, hidden until PlaceStatus moves the status into it.
  statusLine_ = new QWidget();
  statusLine_->setObjectName(QStringLiteral("AutosaveStatusLine"));
  auto* statusLineLayout = new QHBoxLayout(statusLine_);
  statusLineLayout->setContentsMargins(0, 6, 0, 0);
  statusLine_->hide();
  layout->addWidget(statusLine_);
  layout->addWidget(BuildPanel());

  // This timer only redraws the countdown each second; autosaveTimer_ is the one that starts
  // saves.
  countdownTimer_.setInterval(1000);
  connect(&countdownTimer_, &QTimer::timeout, this, [this] { UpdateAutosaveCountdownIndicator(); });
  // Connected after the controls have been built and filled, so their first selections do not
  // reach the handlers and get saved as edits.
  connect(toggle_, &QAbstractButton::toggled, this, &AutosaveStrip::OnAutosaveToggleChanged);
  connect(intervalCombo_, &QComboBox::currentIndexChanged, this, &AutosaveStrip::OnAutosaveIntervalChanged);
  connect(scanModeCombo_, &QComboBox::currentIndexChanged, this, &AutosaveStrip::OnAutosaveScanModeChanged);
  connect(detailCombo_, &QComboBox::currentIndexChanged, this, &AutosaveStrip::OnAutosaveNoteDetailChanged);
  connect(noteToggle_, &QAbstractButton::toggled, this, &AutosaveStrip::OnAutosaveNoteEnabledChanged);
  connect(settingsButton_, &QPushButton::clicked, this, &AutosaveStrip::OnAutosaveSettingsButtonClick);
  ApplyThemeColors();
}

// Ends a running slide while the panel still exists, so no further step reaches SetPanelOffset
// during destruction.
AutosaveStrip::~AutosaveStrip() {
  if (panelAnimation_) panelAnimation_->stop();
}

// The controls are created without parents. Each layout hands them to its widget, and the
// constructor's layout hands the row to the strip, which so comes to own them all.
QWidget* AutosaveStrip::BuildRow() {
  auto* row = new QWidget();
  auto* layout = new QHBoxLayout(row);
  rowLayout_ = layout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kRowSpacing);
  toggle_ = Named(new AutosaveSwitch(), "AutosaveToggle");
  StyleClasses::Add(*toggle_, QStringLiteral("AutosaveSwitch"));
  toggle_->setAccessibleName(QStringLiteral("Autosave"));
  layout->addWidget(toggle_, 0, Qt::AlignVCenter);
  toggleLabel_ = new QLabel(QStringLiteral("Autosave"));
  toggleLabel_->setFont(UiFont(12));
  layout->addWidget(toggleLabel_, 0, Qt::AlignVCenter);
  settingsButton_ = Named(new VectorIconButton(), "AutosaveSettingsButton");
  StyleClasses::Add(*settingsButton_, QStringLiteral("HeaderChromeButton"));
  settingsButton_->SetIconKey("IconAutosaveSettings");
  settingsButton_->setFixedSize(28, 28);
  settingsButton_->setAccessibleName(QStringLiteral("Autosave settings"));
  layout->addWidget(settingsButton_, 0, Qt::AlignVCenter);

  // The status content always has its natural size (a fixed-size layout); its frame may be as
  // narrow as 1, so the texts are never squeezed and never widen the column. When they do not fit
  // beside the switch they move to a line of their own below it (PlaceStatus).
  auto* status = new QWidget();
  status_ = status;
  StyleClasses::Add(*status, QStringLiteral("AutosaveStatus"));
  status->setMinimumWidth(1);
  auto* frameLayout = new QHBoxLayout(status);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget();
  statusContent_ = content;
  // A new status text changes the size of the content but not of the strip, so resizeEvent alone
  // would miss that the text no longer fits; eventFilter catches it.
  content->installEventFilter(this);
  frameLayout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
  auto* statusLayout = new QHBoxLayout(content);
  statusLayout->setSizeConstraint(QLayout::SetFixedSize);
  statusLayout->setContentsMargins(0, 0, 0, 0);
  statusLayout->setSpacing(14);
  ring_ = Named(new AutosaveCountdownRing(), "AutosaveCountdownRing");
  ring_->setAccessibleName(QStringLiteral("Next autosave countdown"));
  ring_->setToolTip(QStringLiteral("Next autosave"));
  ring_->hide();
  statusLayout->addWidget(ring_, 0, Qt::AlignVCenter);
  // Builds one icon-and-text pair and stores both pointers through the reference parameters. The
  // returned box is what is shown or hidden as a whole; ApplyStatus replaces the placeholder text
  // before the box is first shown.
  const auto group = [&](AutosaveStatusIcon*& icon, QLabel*& text, std::string iconKey,
                         const char* iconName, const char* iconAccessible, const char* textName,
                         const char* placeholder) {
    auto* box = new QWidget();
    auto* boxLayout = new QHBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(4);
    icon = Named(new AutosaveStatusIcon(std::move(iconKey)), iconName);
    icon->setAccessibleName(QString::fromLatin1(iconAccessible));
    boxLayout->addWidget(icon, 0, Qt::AlignVCenter);
    text = Named(new QLabel(QString::fromLatin1(placeholder)), textName);
    text->setFont(UiFont(12));
    text->setTextFormat(Qt::PlainText);
    boxLayout->addWidget(text, 1, Qt::AlignVCenter);
    box->hide();
    statusLayout->addWidget(box, 0, Qt::AlignVCenter);
    return box;
  };
  saveGroup_ = group(saveIcon_, saveText_, "SidebarIconSaveTemplate", "AutosaveSaveStatusIcon",
                     "Autosave save status", "AutosaveSaveStatusText", "Saved 10:59");
  noteGroup_ = group(noteIcon_, noteText_, "IconAutosaveNote", "AutosaveNoteStatusIcon",
                     "Autosave note status", "AutosaveNoteStatusText", "Noted 10:59");
  layout->addWidget(status, 1, Qt::AlignVCenter | Qt::AlignLeft);
  // Keeps the switch, its label and the settings button together while the status is below.
  layout->addStretch(0);
  return row;
}

// Nests three levels: the panel with an 8 pixel gap to the row above, the bordered frame, and the
// content that slides inside the frame.
QFrame* AutosaveStrip::BuildPanel() {
  panel_ = Named(new QFrame(), "AutosaveSettingsPanel");
  auto* outer = new QVBoxLayout(panel_);
  outer->setContentsMargins(0, 8, 0, 0);
  outer->setSpacing(0);
  auto* frame = new QFrame();
  frame->setObjectName(QStringLiteral("AutosaveSettingsPanelFrame"));
  outer->addWidget(frame);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  panelContent_ = new QWidget();
  frameLayout->addWidget(panelContent_);
  auto* grid = new QVBoxLayout(panelContent_);
  grid->setSpacing(5);
  // The label takes the spare width, which lines the controls up at the right edge.
  const auto settingRow = [](const char* label, QWidget* control) {
    auto* row = new QWidget();
    row->setMinimumHeight(28);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QString::fromLatin1(label));
    StyleClasses::Add(*text, QStringLiteral("AutosaveSettingsLabel"));
    StyleClasses::Add(*text, QStringLiteral("KovraFaint"));
    text->setFont(UiFont(12));
    rowLayout->addWidget(text, 1, Qt::AlignVCenter);
    rowLayout->addWidget(control, 0, Qt::AlignVCenter);
    return row;
  };
  // The item texts double as the values of the settings: the handlers read them back and loading
  // looks them up. A changed wording must therefore still agree with what AutosaveGuiSettings
  // normalises to.
  intervalCombo_ = SettingsCombo("AutosaveIntervalCombo", "Autosave interval",
                                 {"1", "3", "5", "10", "15", "30", "60"});
  scanModeCombo_ = SettingsCombo("AutosaveScanModeCombo", "Autosave scan mode", {"default", "full"});
  noteToggle_ = Named(new AutosaveSwitch(), "AutosaveNoteToggle");
  StyleClasses::Add(*noteToggle_, QStringLiteral("AutosaveSwitch"));
  noteToggle_->setAccessibleName(QStringLiteral("Auto note"));
  detailCombo_ = SettingsCombo("AutosaveNoteDetailCombo", "Auto note detail", {"standard", "detail"});
  grid->addWidget(settingRow("Interval ( min )", intervalCombo_));
  grid->addWidget(Divider());
  grid->addWidget(settingRow("Scan Mode", scanModeCombo_));
  grid->addWidget(Divider());
  grid->addWidget(settingRow("Auto note", noteToggle_));
  detailDivider_ = Divider();
  grid->addWidget(detailDivider_);
  detailRow_ = settingRow("Mode", detailCombo_);
  grid->addWidget(detailRow_);
  // The detail row and its divider start hidden; UpdateAutosaveNoteDetailEnabled shows them when
  // auto note is on.
  detailCombo_->hide();
  detailDivider_->hide();
  detailRow_->hide();
  SetPanelOffset(kPanelClosedOffset);
  panel_->hide();
  return panel_;
}

void AutosaveStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceStatus();
}

// Only observes: the base class's result lets the event go on to the content.
bool AutosaveStrip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == statusContent_ && event->type() == QEvent::Resize) PlaceStatus();
  return QWidget::eventFilter(watched, event);
}

void AutosaveStrip::PlaceStatus() {
  // The width left beside the switch, its label and the button, with three gaps, the last one
  // before the status. A strip 400 wide with parts of 40, 60 and 28 leaves 400 - 128 - 30 = 242.
  // Size hints and not current positions are used, so the answer does not depend on where the
  // status sits now.
  const int beside = width() - toggle_->sizeHint().width() - toggleLabel_->sizeHint().width() -
                     settingsButton_->width() - 3 * kRowSpacing;
  const bool below = statusContent_->sizeHint().width() > beside;
  // isVisibleTo gives the line's state within the strip even while the strip itself is hidden,
  // when isVisible would be false. The early return also ends the chain of resize events that a
  // move sets off.
  if (below == statusLine_->isVisibleTo(this)) return;
  if (below) {
    rowLayout_->removeWidget(status_);
    statusLine_->layout()->addWidget(status_);
  } else {
    statusLine_->layout()->removeWidget(status_);
    // Goes back right behind the settings button, before the trailing stretch, with the stretch
    // and alignment BuildRow gave it.
    rowLayout_->insertWidget(rowLayout_->indexOf(settingsButton_) + 1, status_, 1, Qt::AlignVCenter | Qt::AlignLeft);
  }
  statusLine_->setVisible(below);
}

void AutosaveStrip::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // ApplyThemeColors sets style sheets on child widgets only, so their change events do not come
  // back here and loop.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
    ApplyThemeColors();
  }
}

// The colours the theme style sheet does not give by class: resolved now, and again whenever the
// theme changes the application's palette.
void AutosaveStrip::ApplyThemeColors() {
  if (!panel_) return;  // a change event while the controls are being built
  toggleLabel_->setStyleSheet(ColorRule(toggle_->ForegroundColor()));
  panel_->findChild<QFrame*>(QStringLiteral("AutosaveSettingsPanelFrame"))
      ->setStyleSheet(QStringLiteral("QFrame#AutosaveSettingsPanelFrame { background-color: %1; "
                                     "border: 1px solid %2; border-radius: 8px; }")
                          .arg(ThemeBrushes::Color("KovraBgBrush").name(QColor::HexRgb),
                               ThemeBrushes::Color("KovraBorderBrush").name(QColor::HexRgb)));
  if (!saveLook_.BrushKey.empty()) {
    saveText_->setStyleSheet(ColorRule(AutosaveStatusStyle::ResolveBrush(saveLook_.BrushKey, saveLook_.Fallback)));
  }
  if (!noteLook_.BrushKey.empty()) {
    noteText_->setStyleSheet(ColorRule(AutosaveStatusStyle::ResolveBrush(noteLook_.BrushKey, noteLook_.Fallback)));
  }
}

QString AutosaveStrip::CurrentWorkspace() const { return state_.WorkspacePath().trimmed(); }

// Asked anew before the timer starts, at each tick and before each save, because the workspace can
// change or stop qualifying while the timer runs.
bool AutosaveStrip::CanStartAutosave() const {
  const QString workspace = CurrentWorkspace();
  return !workspace.isEmpty() && KovraGuiPathService::WorkspaceLooksInitialized(workspace);
}

void AutosaveStrip::LoadAutosaveSettingsForWorkspace(const QString& workspace) {
  // A timer of the folder shown before never runs on with the new folder's settings.
  StopAutosaveTimer(false);
  // The settings come from the workspace passed in, whereas the start check below looks at the
  // path in state_; the two have to name the same folder by now.
  settings_ = settingsService_.Load(workspace.trimmed().toStdString()).CloneNormalized();
  ApplyAutosaveSettingsToUi(settings_);
  SetAutosaveSaveStatus(AutosaveSaveStatus::Hidden, std::nullopt);
  SetAutosaveNoteStatus(AutosaveNoteStatus::Hidden, std::nullopt);
  SetAutosaveSettingsPanelVisible(false);
  if (settings_.Enabled && CanStartAutosave()) StartAutosaveTimer();
}

void AutosaveStrip::ApplyAutosaveSettingsToUi(const AutosaveGuiSettings& settings) {
  // setChecked and setCurrentIndex emit the same signals as a user's click. With the flag up the
  // handlers return early and do not save a half-applied mixture of old and new values.
  applyingSettings_ = true;
  // Lowers the flag on every way out, an exception included; left up, it would make the handlers
  // ignore all later edits.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{applyingSettings_};
  SetAutosaveToggleSilently(settings.Enabled);
  SetComboBoxSelectionByContent(intervalCombo_, QString::number(settings.IntervalMinutes));
  SetComboBoxSelectionByContent(scanModeCombo_,
                                QString::fromStdString(AutosaveGuiSettings::NormalizeScanMode(settings.ScanMode)));
  noteToggle_->setChecked(settings.AutoNoteEnabled);
  SetComboBoxSelectionByContent(detailCombo_,
                                QString::fromStdString(AutosaveGuiSettings::NormalizeDetail(settings.Detail)));
  // The note switch's own handler returned early under the flag, so the detail row is brought into
  // line here.
  UpdateAutosaveNoteDetailEnabled();
}

// Does nothing without a usable workspace, so the handlers may call it unconditionally; the change
// then lives only in settings_ until the next load.
void AutosaveStrip::SaveAutosaveSettings() {
  if (!CanStartAutosave()) return;
  try {
    settingsService_.Save(CurrentWorkspace().toStdString(), &settings_);
  } catch (...) {
    // The change stays in force for this session; the user learns it was not kept.
    MessageWindow::Inform(window(), QStringLiteral("Autosave settings not saved"),
                          QStringLiteral("The autosave settings could not be saved."),
                          MessageWindow::ErrorMessageText(std::current_exception()), MessageWindowIcon::Warning);
  }
}

// Stops any older timer first, so at most one is running and the next save is a full interval
// away.
void AutosaveStrip::StartAutosaveTimer() {
  StopAutosaveTimer(false);
  const std::chrono::milliseconds interval = SelectedInterval();
  autosaveTimer_ = new QTimer(this);
  autosaveTimer_->setInterval(interval);
  connect(autosaveTimer_, &QTimer::timeout, this, &AutosaveStrip::OnAutosaveTimerTick);
  autosaveTimer_->start();
  StartAutosaveCountdown(interval);
}

// A run already under way is not cancelled: its result still arrives and sets the status texts
// again. turnSwitchOff moves only the switch and leaves settings_.Enabled as it is.
void AutosaveStrip::StopAutosaveTimer(bool turnSwitchOff) {
  if (autosaveTimer_) {
    autosaveTimer_->stop();
    autosaveTimer_->disconnect(this);
    // It may be this timer's own tick that stops it.
    autosaveTimer_->deleteLater();
    autosaveTimer_ = nullptr;
  }
  StopAutosaveCountdown();
  if (turnSwitchOff) SetAutosaveToggleSilently(false);
  SetAutosaveSaveStatus(AutosaveSaveStatus::Hidden, std::nullopt);
  SetAutosaveNoteStatus(AutosaveNoteStatus::Hidden, std::nullopt);
}

void AutosaveStrip::RestartAutosaveTimer() {
  if (toggle_->isChecked()) StartAutosaveTimer();
}

void AutosaveStrip::StartAutosaveCountdown(std::chrono::milliseconds interval) {
  interval_ = interval;
  nextDue_ = QDateTime::currentDateTimeUtc().addMSecs(interval.count());
  // A run begun before a restart is no longer counted; EndAutosaveCountdownRun copes with its
  // later end.
  runningCount_ = 0;
  countdownTimer_.start();
  UpdateAutosaveCountdownIndicator();
}

void AutosaveStrip::StopAutosaveCountdown() {
  countdownTimer_.stop();
  // With no interval and no due time the indicator keeps the ring hidden, even when a run that
  // outlasts the timer ends and asks for an update.
  interval_ = std::chrono::milliseconds(0);
  nextDue_.reset();
  runningCount_ = 0;
  ring_->hide();
  ring_->setToolTip(QStringLiteral("Next autosave"));
  ring_->SetArc(std::nullopt);
}

void AutosaveStrip::ScheduleNextAutosaveCountdown() {
  if (interval_.count() <= 0) interval_ = SelectedInterval();
  // Called from the tick, when the repeating timer has just begun its next interval, so the next
  // save is due one interval from now.
  nextDue_ = QDateTime::currentDateTimeUtc().addMSecs(interval_.count());
  UpdateAutosaveCountdownIndicator();
}

void AutosaveStrip::EndAutosaveCountdownRun() {
  // The count may already be zero, because restarting or stopping the timer during a run resets
  // it; the test keeps it from going negative.
  if (runningCount_ > 0) --runningCount_;
  UpdateAutosaveCountdownIndicator();
}

void AutosaveStrip::UpdateAutosaveCountdownIndicator() {
  if (!autosaveTimer_ || interval_.count() <= 0 || !nextDue_) {
    ring_->hide();
    ring_->SetArc(std::nullopt);
    return;
  }
  const qint64 total = interval_.count();
  // A late tick or a changed system clock can put the due time in the past or more than one
  // interval ahead, hence the limits. With a total of 600000 ms and 150000 left, the arc covers
  // 0.25 of the circle and the tip ends in "2:30".
  const qint64 remaining =
      std::clamp<qint64>(QDateTime::currentDateTimeUtc().msecsTo(*nextDue_), 0, total);
  ring_->show();
  ring_->SetArc(AutosaveCountdownRing::CreateAutosaveCountdownArc(static_cast<double>(remaining) / total));
  // During a run the ring already drains towards the next save, so only the tip tells that one is
  // going on.
  ring_->setToolTip(runningCount_ > 0
                        ? QStringLiteral("Autosave is running")
                        : QStringLiteral("Next autosave in ") +
                              AutosaveCountdownRing::FormatAutosaveRemaining(
                                  std::chrono::duration<double>(remaining / 1000.0)));
}

// Checks the workspace, moves the countdown on, counts the run and asks the runner for a turn.
// When the turn is refused the count is taken back and the tick is lost, not queued.
void AutosaveStrip::OnAutosaveTimerTick() {
  try {
    if (!CanStartAutosave()) {
      // The stored settings keep Enabled: autosave resumes when the folder is usable again.
      StopAutosaveTimer(true);
      return;
    }
    const QString workspace = CurrentWorkspace();
    // The space_ callback, when set, takes the place of the state's space name; a blank answer
    // from either becomes "main".
    const QString chosen = (space_ ? space_() : state_.SpaceName()).trimmed();
    const QString space = chosen.isEmpty() ? QStringLiteral("main") : chosen;
    ScheduleNextAutosaveCountdown();
    // Counted before the runner is asked, because the run may end within that call and its end has
    // to find the count raised.
    ++runningCount_;
    UpdateAutosaveCountdownIndicator();
    // A timer restarted during the strip's own run (a new interval) fires while it goes on: that
    // tick is dropped here even when the runner would let it through.
    const bool started =
        !inRun_ && runExclusive_([this, workspace, space](const std::function<void()>& finished) {
          // finished belongs to the end of the run, which may come long after this lambda returns,
          // so it is handed on and not called here.
          RunAutosave(workspace, space, finished);
        });
    if (!started) EndAutosaveCountdownRun();
  } catch (...) {
    // A refusal of the runner itself: nothing runs, the next tick tries again.
    inRun_ = false;
    EndAutosaveCountdownRun();
  }
}

void AutosaveStrip::RunAutosave(const QString& workspace, const QString& space,
                                const std::function<void()>& finished) {
  inRun_ = true;
  // A copy, so that edits made in the panel during the run do not reach it.
  const AutosaveGuiSettings settings = settings_;
  SetAutosaveSaveStatus(AutosaveSaveStatus::Saving, std::nullopt);
  SetAutosaveNoteStatus(settings.AutoNoteEnabled ? AutosaveNoteStatus::Waiting : AutosaveNoteStatus::Off,
                        std::nullopt);
  // The strip may be gone (its window closed) by the time the commands have ended.
  const auto apply = [self = QPointer<AutosaveStrip>(this), finished](const WorkspaceAutosavePipelineResult& result) {
    // Called before self is tested, so the runner hears of the end even when the strip is gone.
    // The test comes after it because the call may itself lead to the strip's destruction.
    finished();
    if (!self) return;
    // Cleared before the signal below, so a slot that reacts to it finds the strip ready for
    // another run.
    self->inRun_ = false;
    self->EndAutosaveCountdownRun();
    self->ApplyAutosavePipelineResult(result);
    // Comes last, when the strip's own state is settled: a slot may reload the workspace or close
    // the strip, and nothing uses self afterwards.
    if (result.CreatedSnapshot()) emit self->SnapshotCreated();
  };
  try {
    // runAutosave_ has to call apply when the commands have ended; otherwise inRun_ stays set and
    // each later tick is dropped.
    runAutosave_(this, workspace, space, settings, apply);
  } catch (...) {
    // Only opening the dialog or the first reading can fail here, before anything ran.
    apply({AutosaveSaveResult::Failed,
           settings.AutoNoteEnabled ? AutosaveNoteResult::Skipped : AutosaveNoteResult::Off,
           std::nullopt, std::nullopt, QDateTime::currentDateTime()});
  }
}

void AutosaveStrip::ApplyAutosavePipelineResult(const WorkspaceAutosavePipelineResult& result) {
  // Starts as Failed, so a result the switch does not name shows as a failure and not as a save
  // that never happened. The note below is treated the same way.
  AutosaveSaveStatus save = AutosaveSaveStatus::Failed;
  switch (result.SaveResult) {
    case AutosaveSaveResult::Saved:
      save = AutosaveSaveStatus::Saved;
      break;
    case AutosaveSaveResult::NoChanges:
      save = AutosaveSaveStatus::NoChanges;
      break;
    case AutosaveSaveResult::Cancelled:
      save = AutosaveSaveStatus::Cancelled;
      break;
    case AutosaveSaveResult::Failed:
      break;
  }
  AutosaveNoteStatus note = AutosaveNoteStatus::Failed;
  switch (result.NoteResult) {
    case AutosaveNoteResult::Off:
      note = AutosaveNoteStatus::Off;
      break;
    case AutosaveNoteResult::Noted:
      note = AutosaveNoteStatus::Noted;
      break;
    case AutosaveNoteResult::Skipped:
      note = AutosaveNoteStatus::Skipped;
      break;
    case AutosaveNoteResult::Cancelled:
      note = AutosaveNoteStatus::Cancelled;
      break;
    case AutosaveNoteResult::Failed:
      break;
  }
  SetAutosaveSaveStatus(save, result.CompletedAt);
  SetAutosaveNoteStatus(note, result.CompletedAt);
}

void AutosaveStrip::SetAutosaveSaveStatus(AutosaveSaveStatus status, std::optional<QDateTime> time) {
  // Kept so that ApplyThemeColors can colour the text again after a theme change; the empty look
  // of Hidden makes it skip the label.
  saveLook_ = AutosaveStatusStyle::Of(status);
  if (status == AutosaveSaveStatus::Hidden) {
    saveText_->hide();
    saveGroup_->hide();
    saveIcon_->SetVisual(AutosaveStatusVisual::None);
    return;
  }
  ApplyStatus(saveText_, saveIcon_, saveLook_, time);
  saveGroup_->show();
}

void AutosaveStrip::SetAutosaveNoteStatus(AutosaveNoteStatus status, std::optional<QDateTime> time) {
  noteLook_ = AutosaveStatusStyle::Of(status);
  if (status == AutosaveNoteStatus::Hidden) {
    // The label keeps its last text while hidden, and OnAutosaveNoteEnabledChanged may still read
    // it.
    noteText_->hide();
    noteGroup_->hide();
    noteIcon_->SetVisual(AutosaveStatusVisual::None);
    return;
  }
  ApplyStatus(noteText_, noteIcon_, noteLook_, time);
  noteGroup_->show();
}

// Serves both status lines. A new text resizes the content through its fixed-size layout, which in
// turn lets PlaceStatus choose the line again.
void AutosaveStrip::ApplyStatus(QLabel* text, AutosaveStatusIcon* icon, const AutosaveStatusLook& look,
                                const std::optional<QDateTime>& time) {
  text->setText(AutosaveStatusStyle::Text(look, time));
  text->setStyleSheet(ColorRule(AutosaveStatusStyle::ResolveBrush(look.BrushKey, look.Fallback)));
  icon->SetVisual(look.Visual);
  text->show();
}

// Multiplies minute_ by the chosen number: with minute_ at 60000 ms and "5" selected the result is
// 300000 ms.
std::chrono::milliseconds AutosaveStrip::SelectedInterval() const {
  return minute_ * GetSelectedAutosaveMinutes();
}

// Yields 1 when nothing is selected or the text is not a positive integer, so the timer never gets
// a zero interval from a bad text. Other values still pass through NormalizeIntervalMinutes.
int AutosaveStrip::GetSelectedAutosaveMinutes() const {
  if (intervalCombo_->currentIndex() < 0) return 1;
  bool ok = false;
  const int minutes = intervalCombo_->currentText().trimmed().toInt(&ok);
  return ok && minutes > 0 ? AutosaveGuiSettings::NormalizeIntervalMinutes(minutes) : 1;
}

// Without a selection the answer is the combo box's first item, as it is in
// GetSelectedAutosaveDetail.
std::string AutosaveStrip::GetSelectedAutosaveScanMode() const {
  if (scanModeCombo_->currentIndex() < 0) return "default";
  return AutosaveGuiSettings::NormalizeScanMode(scanModeCombo_->currentText().toStdString());
}

std::string AutosaveStrip::GetSelectedAutosaveDetail() const {
  if (detailCombo_->currentIndex() < 0) return "standard";
  return AutosaveGuiSettings::NormalizeDetail(detailCombo_->currentText().toStdString());
}

void AutosaveStrip::SetAutosaveToggleSilently(bool checked) {
  // toggled is emitted inside setChecked, so the flag is needed only around that call;
  // OnAutosaveToggleChanged sees it and saves nothing.
  settingToggle_ = true;
  toggle_->setChecked(checked);
  settingToggle_ = false;
  // Needed here too, because setChecked emits no signal when the state stays the same.
  toggleLabel_->setStyleSheet(ColorRule(toggle_->ForegroundColor()));
}

void AutosaveStrip::UpdateAutosaveNoteDetailEnabled() {
  const bool on = noteToggle_->isChecked();
  detailCombo_->setEnabled(on);
  detailCombo_->setVisible(on);
  // The divider goes with the row, or a stray line would remain at the bottom of the panel.
  detailDivider_->setVisible(on);
  detailRow_->setVisible(on);
}

// Switching on takes effect only with a usable workspace; otherwise the switch goes straight back
// and no timer starts. Switching off stores the choice, then stops the timer and hides both status
// texts.
void AutosaveStrip::OnAutosaveToggleChanged(bool checked) {
  toggleLabel_->setStyleSheet(ColorRule(toggle_->ForegroundColor()));
  if (settingToggle_ || applyingSettings_) return;
  if (checked) {
    if (CanStartAutosave()) {
      settings_.Enabled = true;
      SaveAutosaveSettings();
      SetAutosaveSaveStatus(AutosaveSaveStatus::Hidden, std::nullopt);
      SetAutosaveNoteStatus(AutosaveNoteStatus::Hidden, std::nullopt);
      StartAutosaveTimer();
    } else {
      // The silent setter keeps this handler from being entered again as if the user had switched
      // off.
      SetAutosaveToggleSilently(false);
      settings_.Enabled = false;
      SaveAutosaveSettings();
      SetAutosaveSaveStatus(AutosaveSaveStatus::Hidden, std::nullopt);
      SetAutosaveNoteStatus(AutosaveNoteStatus::Hidden, std::nullopt);
    }
    return;
  }
  settings_.Enabled = false;
  SaveAutosaveSettings();
  StopAutosaveTimer(false);
}

void AutosaveStrip::OnAutosaveIntervalChanged() {
  if (settingToggle_ || applyingSettings_) return;
  settings_.IntervalMinutes = GetSelectedAutosaveMinutes();
  SaveAutosaveSettings();
  // The new interval counts from now and the time already waited is dropped: going from 10 to 5
  // minutes after 7 puts the next save 5 minutes away.
  if (toggle_->isChecked()) RestartAutosaveTimer();
}

void AutosaveStrip::OnAutosaveScanModeChanged() {
  if (settingToggle_ || applyingSettings_) return;
  // No restart is needed, since RunAutosave copies settings_ when a run begins; the next run uses
  // the new mode. The note detail works the same way.
  settings_.ScanMode = GetSelectedAutosaveScanMode();
  SaveAutosaveSettings();
}

void AutosaveStrip::OnAutosaveNoteDetailChanged() {
  if (settingToggle_ || applyingSettings_) return;
  settings_.Detail = GetSelectedAutosaveDetail();
  SaveAutosaveSettings();
}

void AutosaveStrip::OnAutosaveNoteEnabledChanged(bool checked) {
  if (settingToggle_ || applyingSettings_) return;
  settings_.AutoNoteEnabled = checked;
  UpdateAutosaveNoteDetailEnabled();
  SaveAutosaveSettings();
  // With autosave off the note line is already hidden, so there is nothing to clear.
  if (!toggle_->isChecked()) return;
  // A finished run adds its time, as in "Off 10:59", so only the start is compared. Turning notes
  // on thus removes an outdated "Off", while "Noted 10:59" stays until the next run.
  if (!checked || noteText_->text().startsWith(QLatin1String("Off"))) {
    SetAutosaveNoteStatus(AutosaveNoteStatus::Hidden, std::nullopt);
  }
}

void AutosaveStrip::OnAutosaveSettingsButtonClick() {
  // Holds the wanted state, which runs ahead of the panel: a closing panel is hidden only when its
  // slide ends, so a second click in between turns the slide round.
  panelVisible_ = !panelVisible_;
  AnimateAutosaveSettingsPanel(panelVisible_);
}

// Slides the panel's content 6 pixels down into place when it opens and back up before it
// closes; a newer click stops the running slide where it is and starts from there.
void AutosaveStrip::AnimateAutosaveSettingsPanel(bool show) {
  if (panelAnimation_) {
    panelAnimation_->stop();
    panelAnimation_->deleteLater();
  }
  double start = panelOffset_;
  // The offset is set before the panel is shown, so it does not appear at its resting place for a
  // moment and then jump up.
  if (show && panel_->isHidden()) {
    start = kPanelClosedOffset;
    SetPanelOffset(start);
    panel_->show();
  }
  if (!show && panel_->isHidden()) {
    SetPanelOffset(kPanelClosedOffset);
    return;
  }
  auto* animation = new QVariantAnimation(this);
  panelAnimation_ = animation;
  animation->setStartValue(start);
  animation->setEndValue(show ? 0.0 : kPanelClosedOffset);
  animation->setDuration(show ? 140 : 120);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  connect(animation, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { SetPanelOffset(value.toDouble()); });
  connect(animation, &QVariantAnimation::finished, this, [this, animation, show] {
    // A slide that has been replaced must not apply its old show value over the newer one.
    if (panelAnimation_ != animation) return;
    // A closing panel is hidden only now, or its slide would not be seen.
    panel_->setVisible(show);
    SetPanelOffset(show ? 0 : kPanelClosedOffset);
    panelAnimation_ = nullptr;
    animation->deleteLater();
  });
  animation->start();
}

// Switches without a slide, as loading a workspace does. A running slide is dropped, and
// panelVisible_ is set as well so that the next click does the opposite.
void AutosaveStrip::SetAutosaveSettingsPanelVisible(bool visible) {
  panelVisible_ = visible;
  if (panelAnimation_) {
    panelAnimation_->stop();
    panelAnimation_->deleteLater();
    panelAnimation_ = nullptr;
  }
  panel_->setVisible(visible);
  SetPanelOffset(visible ? 0 : kPanelClosedOffset);
}

// The offset moves the content inside the panel's frame without changing the panel's height.
void AutosaveStrip::SetPanelOffset(double offset) {
  // Kept unrounded, so a slide that is turned round goes on from the exact value; only the margins
  // use whole pixels.
  panelOffset_ = offset;
  const int shift = static_cast<int>(std::lround(offset));
  // The bottom margin gains what the top one loses: 2 and 14 at an offset of -6, 8 and 8 at 0. The
  // sum stays 16, and with it the panel's height.
  panelContent_->layout()->setContentsMargins(14, 8 + shift, 14, 8 - shift);
}

}  // namespace kovra::gui
