/*
 * Drives an autosave strip through its switch, timer and settings and checks the status lines, the
 * stored settings and the snapshots that follow. A tick of the strip's timer asks RunExclusive for
 * the right to run, the autosave action then does the work, and its result returns to the two
 * status lines and the countdown ring. Ticks and other commands share busy_, so whichever comes
 * second is dropped. Tests that wait for ticks shorten the minute first, then load the settings
 * and click the switch. The ring's text and arc are checked at the end through static functions,
 * without a window.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "gui/kit/autosavestrip/AutosaveCountdownRing.h"
#include "gui/kit/autosavestrip/AutosaveStatusIcon.h"
#include "gui/kit/autosavestrip/AutosaveStrip.h"
#include "gui/kit/autosavestrip/AutosaveSwitch.h"
#include "gui/kit/controls/VectorIconButton.h"
#include "gui/kit/theme/AppThemeService.h"
#include "gui/kit/theme/StyleClasses.h"
#include "gui/kit/theme/ThemeBrushes.h"
#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/shell/App.h"
#include "gui/support/BlockingCommand.h"
#include "gui/support/DialogDriver.h"
#include "gui/support/FakeKovra.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/ScopedUserFolders.h"
#include "gui/support/SignalWait.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;
using test::WriteFile;

// A strip on a workspace made by the real kovra (one snapshot), with the stand-in kovra and the
// view's exclusive runner as the view gives it: one run at a time, a request during a run dropped.
class AutosaveStripTest : public ::testing::Test {
 protected:
  // The save gives the workspace its first snapshot, so an autosave of the untouched folder has
  // something to compare with. The strip is shown because many checks ask isVisible, which is
  // false for children of a hidden window. Settings are not loaded here: a test that needs them
  // does so after it has set the minute length or written the file.
  AutosaveStripTest() {
    repo_.Write("a.txt", "one");
    repo_.Run({"save"});
    state_.SetWorkspacePath(Workspace());
    strip_.resize(420, 220);
    strip_.show();
  }
  // Runs before the members are destroyed, so the timer is stopped while the action and the runner
  // that a tick would call still exist.
  ~AutosaveStripTest() override { strip_.StopAutosaveTimer(true); }

  QString Workspace() const { return QString::fromStdString(repo_.Str()); }
  fs::path SettingsFile() const { return repo_.Path() / ".kovra/autosave_setting.json"; }
  std::size_t Snapshots() const { return index_.ListSnapshots(repo_.Str(), "main").size(); }
  // True only for a visible label whose whole text fits the pattern. The anchoring matters: "Saved
  // 14:05 x" would not pass for "Saved \d\d:\d\d".
  static bool Matches(const QLabel* label, const char* pattern) {
    return label->isVisible() &&
           QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(label->text()).hasMatch();
  }

  // The order of these members is the order of construction. paths_ must precede store_, index_
  // and settings_, and commands_, index_ and log_ must precede action_, because the later ones are
  // built from the earlier ones. Destruction runs the other way round.
  test::ScopedUserFolders folders_;
  test::KovraWorkspace repo_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  AppStateService state_;
  KovraGuiPathService paths_;
  SqliteGuiManifestStore store_{paths_};
  WorkspaceSnapshotIndexService index_{paths_, store_};
  AutosaveGuiSettingsService settings_{paths_};
  AutosaveLogService log_;
  CommandService commands_{2000};
  WorkspaceAutosaveAction action_{commands_, index_, log_};
  // The view's runner in small: one command at a time, held until the command says it ended.
  bool RunExclusive(const AutosaveStrip::Work& work) {
    // Counted before the busy check, so a dropped request counts too.
    ++gateCalls_;
    if (busy_) return false;
    busy_ = true;
    // The work gets a callback that frees the runner. busy_ stays set after work returns until
    // that callback is called, which lets a command go on asynchronously; work that never calls it
    // blocks the later requests.
    work([this] {
      busy_ = false;
      ++gateRuns_;
    });
    // Means accepted, not finished.
    return true;
  }

  bool busy_ = false;
  // Requests made to the runner, dropped ones included; gateRuns_ counts only runs that reported
  // their end. The difference shows what was dropped or is still going.
  int gateCalls_ = 0;
  int gateRuns_ = 0;
  // Declared last, so it is destroyed first: its callbacks capture this and use action_, busy_ and
  // the counters.
  AutosaveStrip strip_{state_, settings_,
                       [this](QWidget* owner, const QString& workspace, const QString& space,
                              const AutosaveGuiSettings& settings, const AutosaveStrip::AutosaveDone& done) {
                         action_.TryAutosave(owner, workspace, space, &settings, done);
                       },
                       [this](const AutosaveStrip::Work& work) { return RunExclusive(work); },
                       [] { return QStringLiteral(" "); }};
};

TEST_F(AutosaveStripTest, SavesOnlyAnEditedFolderAndNotesIt) {
  kovra_.PassThrough();
  // Intervals are counted in minutes, so a minute of 300 ms brings the ticks within the time the
  // test waits.
  strip_.SetMinuteLength(300ms);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  strip_.Toggle()->click();
  ASSERT_TRUE(strip_.IsTimerRunning());

  // Nothing was edited since the save of the fixture, so the first run finds no changes, skips the
  // note and leaves the count at one snapshot.
  ASSERT_TRUE(test::Eventually([&] { return Matches(strip_.SaveStatusText(), "No changes \\d\\d:\\d\\d"); }))
      << strip_.SaveStatusText()->text().toStdString();
  EXPECT_TRUE(Matches(strip_.NoteStatusText(), "Skipped \\d\\d:\\d\\d"));
  EXPECT_EQ(Snapshots(), 1u);

  // What the strip shows is taken when the snapshot is reported: the next tick may already have
  // started another run by the time the wait returns.
  QStringList seen;
  AutosaveStatusVisual seenVisual = AutosaveStatusVisual::None;
  QSignalSpy created(&strip_, &AutosaveStrip::SnapshotCreated);
  QObject::connect(&strip_, &AutosaveStrip::SnapshotCreated, [&] {
    seen = {strip_.SaveStatusText()->text(), strip_.NoteStatusText()->text()};
    seenVisual = strip_.SaveStatusIcon()->Visual();
  });
  repo_.Write("a.txt", "two");
  ASSERT_TRUE(test::WaitForNext(created));
  // The last five characters of "Saved hh:mm" are the time. The note line must carry the same one,
  // since both lines come from one completed run.
  const QString time = seen.value(0).right(5);
  EXPECT_TRUE(QRegularExpression("^Saved \\d\\d:\\d\\d$").match(seen.value(0)).hasMatch()) << seen.join('|').toStdString();
  EXPECT_EQ(seen.value(1), "Noted " + time);
  EXPECT_EQ(Snapshots(), 2u);
  EXPECT_EQ(seenVisual, AutosaveStatusVisual::Success);
  // A background save must not interrupt the user with a message, neither when it saves nor when
  // it finds nothing to save.
  EXPECT_TRUE(driver_.Messages.empty());

  strip_.Toggle()->click();
  EXPECT_FALSE(strip_.IsTimerRunning());
  EXPECT_FALSE(strip_.SaveStatusText()->isVisible());
  // Switching off is written to the settings file as well, so it outlasts the strip.
  EXPECT_NE(ReadFile(SettingsFile()).find("\"enabled\": false"), std::string::npos);
}

// Another command of the view runs in a local event loop, where the strip's timer keeps firing:
// each of those ticks is dropped at once and changes nothing. What happens during the run is
// observed from a timer that fires inside that loop, which also ends the run.
TEST_F(AutosaveStripTest, ATickWhileAnotherCommandRunsIsDropped) {
  // cat reads until its input ends, which keeps the fake kovra running until the test cancels it.
  kovra_.SetHook("cat >/dev/null\n");
  kovra_.SetExit(130);
  strip_.SetMinuteLength(50ms);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  strip_.Toggle()->click();
  std::stop_source cancel;
  int ticks = 0;
  // Connected after the strip's own handler, so once a tick has been delivered both the request to
  // the runner and this count have been made.
  QObject::connect(strip_.AutosaveTimer(), &QTimer::timeout, [&] { ++ticks; });
  QTimer observer;
  QObject::connect(&observer, &QTimer::timeout, [&] {
    if (ticks < 3) return;
    observer.stop();
    // The extra one is the request of the restore itself: after 3 ticks the runner has been asked
    // 4 times.
    EXPECT_EQ(gateCalls_, ticks + 1) << "every tick asked, none waited";
    EXPECT_FALSE(strip_.SaveStatusText()->isVisible()) << "no status line changes";
    EXPECT_FALSE(strip_.NoteStatusText()->isVisible());
    cancel.request_stop();
  });
  observer.start(10);

  CommandLine restore;
  restore.FileName = "kovra";
  restore.ArgumentList = {"restore", "@0"};
  restore.WorkingDirectory = Workspace();
  ASSERT_TRUE(RunExclusive([&](const std::function<void()>& finished) {
    // Does not return until the command has ended, and events are handled meanwhile. That is what
    // lets the strip's timer and the observer fire inside this call.
    test::RunToEnd(commands_, restore, {}, cancel.get_token());
    finished();
  }));

  EXPECT_GE(ticks, 3);
  EXPECT_EQ(kovra_.Runs(), 1) << "only the restore ran";
  // Had a dropped tick been queued, a second run would have followed the restore.
  EXPECT_EQ(gateRuns_, 1);
  EXPECT_TRUE(strip_.IsTimerRunning()) << "the next tick comes one interval later";
  EXPECT_TRUE(strip_.CountdownRing()->toolTip().startsWith("Next autosave in ")) << "no run is counted";
}

// During its own run the strip holds the view's runner: a command of the view is dropped, and the
// ring says a run is going.
TEST_F(AutosaveStripTest, ACommandDuringAnAutosaveRunIsDropped) {
  kovra_.SetHook("cat >/dev/null\n");
  kovra_.SetExit(130);
  strip_.SetMinuteLength(100ms);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  strip_.Toggle()->click();
  QStringList during;
  bool commandRan = false;
  QTimer observer;
  QObject::connect(&observer, &QTimer::timeout, [&] {
    // Acts once, and only when the fake kovra has started and its progress window is there,
    // because the cancel below needs that window. Until then the observer simply tries again 10 ms
    // later.
    if (!during.isEmpty() || kovra_.Runs() != 1 || driver_.Progress.empty() || !driver_.Progress[0]) return;
    // The runner is held by the autosave, so this work must not be called. The flag tells a real
    // drop from a false return after the work ran.
    const bool accepted = RunExclusive([&](const auto&) { commandRan = true; });
    during = {accepted ? "accepted" : "dropped", strip_.SaveStatusText()->text(),
              strip_.NoteStatusText()->text(), strip_.CountdownRing()->toolTip()};
    strip_.StopAutosaveTimer(false);  // no second run to wait for
    // The autosave is cancelled by the same button a user would press, and the strip must report
    // it as Cancelled rather than Failed.
    driver_.Progress[0]->CancelButton()->click();
  });
  observer.start(10);

  ASSERT_TRUE(test::Eventually([&] { return Matches(strip_.SaveStatusText(), "Cancelled \\d\\d:\\d\\d"); }))
      << strip_.SaveStatusText()->text().toStdString();
  // While the run lasts the lines carry no time; it is added with the result.
  EXPECT_EQ(during, (QStringList{"dropped", "Saving...", "Waiting...", "Autosave is running"}));
  EXPECT_FALSE(commandRan);
  EXPECT_EQ(kovra_.Runs(), 1);
}

TEST_F(AutosaveStripTest, StatusLinesShowTheirWordTimeColourAndIcon) {
  App& app = *static_cast<App*>(QCoreApplication::instance());
  AppThemeService::ApplyTheme(&app, AppThemeMode::Dark);
  // The 9 seconds must not show: the lines give hours and minutes, 14:05.
  const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9));
  struct SaveCase {
    AutosaveSaveStatus status;
    QString text;
    const char* brush;
    AutosaveStatusVisual visual;
  };
  // Saving and NoChanges are neutral, with faint text and no icon. Only the outcomes Saved, Failed
  // and Cancelled get an icon and a colour of their own.
  const SaveCase saves[] = {
      {AutosaveSaveStatus::Saving, "Saving... 14:05", "KovraTextFaintBrush", AutosaveStatusVisual::None},
      {AutosaveSaveStatus::Saved, "Saved 14:05", "KovraStatusSuccessBrush", AutosaveStatusVisual::Success},
      {AutosaveSaveStatus::NoChanges, "No changes 14:05", "KovraTextFaintBrush", AutosaveStatusVisual::None},
      {AutosaveSaveStatus::Failed, "Failed 14:05", "KovraStatusFailureBrush", AutosaveStatusVisual::Failure},
      {AutosaveSaveStatus::Cancelled, "Cancelled 14:05", "KovraWarningTextBrush", AutosaveStatusVisual::Warning},
  };
  for (const SaveCase& c : saves) {
    strip_.SetAutosaveSaveStatus(c.status, at);
    EXPECT_TRUE(strip_.SaveStatusText()->isVisible());
    EXPECT_EQ(strip_.SaveStatusText()->text(), c.text);
    EXPECT_EQ(strip_.SaveStatusText()->palette().color(QPalette::WindowText), ThemeBrushes::Color(c.brush))
        << c.text.toStdString();
    EXPECT_EQ(strip_.SaveStatusIcon()->Visual(), c.visual);
  }
  // Without a time the word stands alone, with no trailing space.
  strip_.SetAutosaveSaveStatus(AutosaveSaveStatus::Saved, std::nullopt);
  EXPECT_EQ(strip_.SaveStatusText()->text(), "Saved");
  AppThemeService::ApplyTheme(&app, AppThemeMode::Light);
  EXPECT_EQ(strip_.SaveStatusText()->palette().color(QPalette::WindowText),
            ThemeBrushes::Color("KovraStatusSuccessBrush"))
      << "a theme switch recolours the shown status";
  // The application object outlives this test, so the dark theme is put back before the remaining
  // checks and for the tests that follow.
  AppThemeService::ApplyTheme(&app, AppThemeMode::Dark);
  // A brush name the theme does not know yields the fallback colour passed in.
  EXPECT_EQ(AutosaveStatusStyle::ResolveBrush("NoSuchBrush", QColor(0x5D, 0xAE, 0x76)), QColor(0x5D, 0xAE, 0x76));
  EXPECT_EQ(AutosaveStatusStyle::Of(AutosaveNoteStatus::Cancelled).Fallback, QColor(0xF3, 0xD7, 0xA6));
  EXPECT_TRUE(StyleClasses::Has(*strip_.SaveStatusIcon(), "AutosaveStatusSuccess"));
  strip_.SetAutosaveSaveStatus(AutosaveSaveStatus::Hidden, at);
  EXPECT_FALSE(strip_.SaveStatusText()->isVisible());
  // Hiding takes away the class of the last status and leaves the base class, so no old colour can
  // return with the next status.
  EXPECT_EQ(StyleClasses::Of(*strip_.SaveStatusIcon()), QStringList{"AutosaveStatusIcon"});

  struct ResultCase {
    AutosaveSaveResult save;
    AutosaveNoteResult note;
    QString saveText;
    QString noteText;
  };
  // One result sets both lines with one time. The two halves are independent: NoChanges goes with
  // a skipped note as well as with notes that are off.
  const ResultCase results[] = {
      {AutosaveSaveResult::Saved, AutosaveNoteResult::Noted, "Saved 14:05", "Noted 14:05"},
      {AutosaveSaveResult::NoChanges, AutosaveNoteResult::Skipped, "No changes 14:05", "Skipped 14:05"},
      {AutosaveSaveResult::NoChanges, AutosaveNoteResult::Off, "No changes 14:05", "Off 14:05"},
      {AutosaveSaveResult::Failed, AutosaveNoteResult::Failed, "Failed 14:05", "Failed 14:05"},
      {AutosaveSaveResult::Cancelled, AutosaveNoteResult::Cancelled, "Cancelled 14:05", "Cancelled 14:05"},
  };
  for (const ResultCase& c : results) {
    strip_.ApplyAutosavePipelineResult({c.save, c.note, "A", "B", at});
    EXPECT_EQ(strip_.SaveStatusText()->text(), c.saveText);
    EXPECT_EQ(strip_.NoteStatusText()->text(), c.noteText);
  }
  EXPECT_EQ(strip_.NoteStatusIcon()->Visual(), AutosaveStatusVisual::Warning);
}

TEST_F(AutosaveStripTest, StatusTextsShowWholeBesideTheSwitchOrOnALineBelowIt) {
  const QDateTime at(QDate(2025, 3, 1), QTime(14, 5, 9));
  strip_.SetAutosaveSaveStatus(AutosaveSaveStatus::NoChanges, at);
  strip_.SetAutosaveNoteStatus(AutosaveNoteStatus::Skipped, at);
  QWidget* line = strip_.findChild<QWidget*>(QStringLiteral("AutosaveStatusLine"));
  ASSERT_NE(line, nullptr);
  // The widths alternate so that the texts have to move below the switch and back up again. At 288
  // and 300 the extra line is shown, at 600 it is not.
  for (const int width : {600, 288, 600, 300}) {
    SCOPED_TRACE(width);
    strip_.resize(width, 220);
    // Lets the layout requests posted by the resize run before anything is measured.
    QCoreApplication::processEvents();
    for (const QLabel* text : {strip_.SaveStatusText(), strip_.NoteStatusText()}) {
      ASSERT_TRUE(text->isVisible());
      // Whole: as wide as its text, and inside the strip.
      EXPECT_GE(text->width(), text->fontMetrics().horizontalAdvance(text->text())) << text->text().toStdString();
      // Maps the right edge of the label into the strip's coordinates, since the label may sit
      // inside nested widgets.
      EXPECT_LE(text->mapTo(&strip_, QPoint(text->width(), 0)).x(), strip_.width()) << text->text().toStdString();
    }
    EXPECT_EQ(line->isVisible(), width < 400);
  }
}

TEST_F(AutosaveStripTest, KeepsSettingsPerWorkspaceAndStartsOnlyWhereItCan) {
  // Written before the load, because the strip reads the file when it loads a workspace. The keys
  // scanMode and detail are left out on purpose of the input and must appear in the file saved
  // further down.
  WriteFile(SettingsFile(), R"({"autosave": {"enabled": false, "intervalMinutes": 7, "autoNoteEnabled": false}})");
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  EXPECT_EQ(strip_.IntervalCombo()->currentText(), "5") << "a stored 7 is normalised on load";
  EXPECT_FALSE(strip_.NoteToggle()->isChecked());
  // isHidden asks for the widget's own flag. isVisible would also be false just because a parent
  // is closed, and would prove nothing here.
  EXPECT_TRUE(strip_.NoteDetailCombo()->isHidden());
  EXPECT_FALSE(strip_.IsTimerRunning());

  strip_.Toggle()->click();
  EXPECT_TRUE(strip_.IsTimerRunning());
  EXPECT_TRUE(strip_.CountdownRing()->isVisible());
  EXPECT_EQ(strip_.CountdownRing()->toolTip(), "Next autosave in 5:00");
  // A new interval takes effect at once: the countdown starts over at 15:00 instead of finishing
  // the 5 minutes already begun.
  strip_.IntervalCombo()->setCurrentText("15");
  EXPECT_EQ(strip_.CountdownRing()->toolTip(), "Next autosave in 15:00") << "restarted";
  strip_.NoteToggle()->click();
  EXPECT_FALSE(strip_.NoteDetailCombo()->isHidden());
  strip_.NoteDetailCombo()->setCurrentText("detail");
  // Compares the whole file, so key order, indentation and the missing final line break are part
  // of what must stay stable.
  EXPECT_EQ(ReadFile(SettingsFile()),
            "{\n  \"autosave\": {\n    \"enabled\": true,\n    \"intervalMinutes\": 15,\n"
            "    \"autoNoteEnabled\": true,\n    \"scanMode\": \"default\",\n    \"detail\": \"detail\"\n  }\n}");

  strip_.Toggle()->click();
  EXPECT_FALSE(strip_.IsTimerRunning());
  EXPECT_FALSE(strip_.CountdownRing()->isVisible());
  EXPECT_EQ(strip_.CountdownRing()->toolTip(), "Next autosave");
  strip_.IntervalCombo()->setCurrentText("30");
  EXPECT_FALSE(strip_.IsTimerRunning()) << "off: the interval is only stored";
  EXPECT_EQ(settings_.Load(repo_.Str()).IntervalMinutes, 30);

  // Enabled settings start the timer on load; another workspace without .kovra cannot be on.
  strip_.Toggle()->click();
  // Stops the timer but leaves the stored setting enabled, so that a running timer after the load
  // can only come from the load.
  strip_.StopAutosaveTimer(true);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  EXPECT_TRUE(strip_.Toggle()->isChecked());
  EXPECT_TRUE(strip_.IsTimerRunning());
  AutosaveGuiSettings disabled;
  // Goes past the strip straight to the file, so its timer keeps running until the next load reads
  // the change.
  settings_.Save(repo_.Str(), &disabled);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  EXPECT_FALSE(strip_.IsTimerRunning()) << "settings that are off stop a running timer";
  EXPECT_FALSE(strip_.Toggle()->isChecked());
  test::TempDir plain;
  state_.SetWorkspacePath(QString::fromStdString(plain.Str()));
  strip_.StopAutosaveTimer(true);
  strip_.LoadAutosaveSettingsForWorkspace(QString::fromStdString(plain.Str()));
  // The click is undone, and no .kovra folder may be made in a directory that is not a workspace.
  strip_.Toggle()->click();
  EXPECT_FALSE(strip_.Toggle()->isChecked());
  EXPECT_FALSE(strip_.IsTimerRunning());
  EXPECT_FALSE(fs::exists(plain.Path() / ".kovra"));
}

TEST_F(AutosaveStripTest, NoteSwitchHidesOnlyAnOffStatus) {
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  // Notes are on when no settings file exists, so the first click turns them off.
  strip_.NoteToggle()->click();  // notes off
  strip_.Toggle()->click();
  const QDateTime at = QDateTime::currentDateTime();
  strip_.SetAutosaveNoteStatus(AutosaveNoteStatus::Off, at);
  strip_.NoteToggle()->click();  // notes on: "Off hh:mm" goes
  EXPECT_FALSE(strip_.NoteStatusText()->isVisible());
  strip_.SetAutosaveNoteStatus(AutosaveNoteStatus::Noted, at);
  strip_.NoteToggle()->click();  // notes off: any note status goes
  EXPECT_FALSE(strip_.NoteStatusText()->isVisible());
  strip_.SetAutosaveNoteStatus(AutosaveNoteStatus::Noted, at);
  strip_.NoteToggle()->click();  // notes on: "Noted" stays
  EXPECT_TRUE(strip_.NoteStatusText()->isVisible());
}

TEST_F(AutosaveStripTest, AWorkspaceThatWentAwayStopsAtTheNextTick) {
  strip_.SetMinuteLength(50ms);
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  strip_.Toggle()->click();
  // No event loop runs between the click and this rename, so the first tick already meets the
  // missing folder.
  fs::rename(repo_.Path() / ".kovra", repo_.Path() / "kovra-away");
  ASSERT_TRUE(test::Eventually([&] { return !strip_.IsTimerRunning(); }));
  EXPECT_FALSE(strip_.Toggle()->isChecked());
  // The workspace is checked before the runner is asked, so no run is started for a folder that is
  // gone.
  EXPECT_EQ(gateCalls_, 0);
  fs::rename(repo_.Path() / "kovra-away", repo_.Path() / ".kovra");
  // The stop is not stored as the user's choice: the file still says enabled.
  EXPECT_TRUE(settings_.Load(repo_.Str()).Enabled) << "it resumes when the workspace is back";
}

TEST_F(AutosaveStripTest, SettingsPanelEndsInTheStateOfTheLastClick) {
  EXPECT_FALSE(strip_.SettingsPanel()->isVisible());
  strip_.SettingsButton()->click();
  EXPECT_TRUE(strip_.SettingsPanel()->isVisible());
  ASSERT_TRUE(test::Eventually([&] { return strip_.PanelOffset() == 0; }));
  // Three clicks without waiting for the slide: close, open, close. The animation under way must
  // be turned round each time and end closed, at offset -6.
  strip_.SettingsButton()->click();
  strip_.SettingsButton()->click();
  strip_.SettingsButton()->click();
  ASSERT_TRUE(test::Eventually([&] { return strip_.PanelOffset() == -6; }));
  EXPECT_FALSE(strip_.SettingsPanel()->isVisible());
  strip_.SettingsButton()->click();
  // The slide begun by the click is cut short, so panel and offset are checked directly, without
  // waiting.
  strip_.LoadAutosaveSettingsForWorkspace(Workspace());
  EXPECT_FALSE(strip_.SettingsPanel()->isVisible()) << "loading closes it without a slide";
  EXPECT_EQ(strip_.PanelOffset(), -6);
}

TEST(AutosaveCountdownRingTest, FormatsTheRemainingTimeRoundedUp) {
  // Seconds are rounded up before the format is chosen: 59.2 becomes 60 and so "1:00", while 59
  // stays "59s". Negative values count as 0. There is no hour part, so 3600 gives "60:00". Huge
  // values stop at the largest 32-bit int: 2147483647 = 35791394 * 60 + 7.
  const std::pair<double, const char*> cases[] = {{59.2, "1:00"}, {59, "59s"},    {0.4, "1s"},
                                                  {0, "0s"},      {-3, "0s"},     {45, "45s"},
                                                  {245, "4:05"},  {3600, "60:00"}, {1e12, "35791394:07"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(AutosaveCountdownRing::FormatAutosaveRemaining(std::chrono::duration<double>(seconds)), text)
        << seconds;
  }
}

TEST(AutosaveCountdownRingTest, DrawsTheRemainingFractionClockwiseFromTwelve) {
  // No arc is made for nothing, for a sliver too small to draw, for a negative value or for NaN.
  for (const double none : {0.0, 0.001, -1.0, std::nan("")}) {
    EXPECT_FALSE(AutosaveCountdownRing::CreateAutosaveCountdownArc(none)) << none;
  }
  const double r = AutosaveCountdownRing::kRadius;
  // End point on a circle round (8, 8). Subtracting 90 degrees puts zero at twelve, and as y grows
  // downwards a growing angle runs clockwise: 0.25 gives 0 degrees, the point (8 + r, 8).
  const auto endOf = [&](double f) {
    const double angle = (f * 360 - 90) * M_PI / 180;
    return QPointF(8 + r * std::cos(angle), 8 + r * std::sin(angle));
  };
  for (const double f : {0.25, 0.5, 0.75, 0.999}) {
    const auto arc = AutosaveCountdownRing::CreateAutosaveCountdownArc(f);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->pointAtPercent(0).x(), 8, 1e-6);
    EXPECT_NEAR(arc->pointAtPercent(0).y(), 8 - r, 1e-6);
    EXPECT_NEAR(arc->currentPosition().x(), endOf(f).x(), 1e-3) << f;
    EXPECT_NEAR(arc->currentPosition().y(), endOf(f).y(), 1e-3) << f;
  }
  const auto quarter = *AutosaveCountdownRing::CreateAutosaveCountdownArc(0.25);
  EXPECT_GT(quarter.pointAtPercent(0.5).x(), 8) << "clockwise: through the right-hand side";
  const auto full = *AutosaveCountdownRing::CreateAutosaveCountdownArc(1.0);
  // At 1.0 start and end would coincide and an arc between them could vanish, so a full ring is
  // drawn as 0.999 of a turn.
  EXPECT_NEAR(full.currentPosition().x(), endOf(0.999).x(), 1e-3) << "never a closed circle";
  EXPECT_NEAR(full.boundingRect().width(), 2 * r, 0.05);
  // Half a turn covers x from 8 to 8 + r, so the width is r and not 2r.
  EXPECT_NEAR(AutosaveCountdownRing::CreateAutosaveCountdownArc(0.5)->boundingRect().width(), r, 0.05)
      << "a half circle stays on the right";
}

}  // namespace
}  // namespace kovra::gui
