#include <QPushButton>
#include <filesystem>

#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/ScopedUserFolders.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using Save = AutosaveSaveResult;
using Note = AutosaveNoteResult;
using test::ReadFile;

// A workspace made by the real kovra with one snapshot, the stand-in kovra (whose hook can store
// a real snapshot, as a save that found changes would), and the pipeline under test.
class WorkspaceAutosaveActionTest : public ::testing::Test {
 protected:
  // The first snapshot gives the pipeline an id to start from; the table test dereferences that id
  // when it builds the expected note arguments.
  WorkspaceAutosaveActionTest() {
    repo_.Write("a.txt", "one");
    repo_.Run({"save"});
    owner_.show();
  }

  QString Workspace() const { return QString::fromStdString(repo_.Str()); }
  // Asks the action itself, so the tests see the newest id the same way the pipeline does.
  std::optional<QString> Newest() const { return action_.GetLatestSnapshotId(Workspace(), "main"); }
  std::string Log() const {
    // A missing file reads as an empty log, so "nothing logged" can be checked whether or not the
    // file was created.
    const auto path = std::filesystem::path(folders_.DataHome()) / "kovra/logs/autosave.log";
    return std::filesystem::exists(path) ? ReadFile(path) : std::string();
  }
  // Every progress dialog the pipeline opened is gone.
  bool DialogsGone() const {
    // An entry can be null as well as hidden; both count as gone, and the null test must come
    // first.
    for (const auto& progress : driver_.Progress) {
      if (progress && progress->isVisible()) return false;
    }
    return true;
  }

  // The order of the members matters, because they are constructed from top to bottom. The scoped
  // user folders come first, so that path lookups made by later members fall inside them, and
  // commands_, index_ and log_ must exist before action_, which is built from them. Destruction
  // runs the other way round, so the action goes first.
  test::ScopedUserFolders folders_;
  test::KovraWorkspace repo_;
  QWidget owner_;
  test::FakeKovra kovra_;
  test::DialogDriver driver_;
  CommandService commands_{2000};
  KovraGuiPathService paths_;
  SqliteGuiManifestStore store_{paths_};
  WorkspaceSnapshotIndexService index_{paths_, store_};
  AutosaveLogService log_;
  WorkspaceAutosaveAction action_{commands_, index_, log_};
};

TEST_F(WorkspaceAutosaveActionTest, RunsSaveThenNoteAsTheSettingsAndOutcomesSay) {
  struct Case {
    const char* name;
    // Whether run 1 stores a real snapshot. It is set apart from saveExit, because exit code 0
    // alone does not tell a save with changes from one without.
    bool saves;
    bool autoNote;
    std::string scanMode;
    std::string detail;
    QString space;
    int saveExit;
    int noteExit;
    Save save;
    Note note;
    QStringList saveArgs;
    QStringList noteArgs;  // empty: no note run
    const char* logReason;  // nullptr: nothing logged
  };
  const QStringList plain{"autosave", "-m", "Auto save", "--space", "main"};
  // Off takes precedence over Skipped: with notes disabled, even a save that found nothing or was
  // cancelled reports Off. The rows also cover the settings text: " FULL " is trimmed and matched
  // without case to add --full, "fast" adds nothing, a blank space becomes main and a blank detail
  // becomes standard.
  const Case cases[] = {
      {"unchanged", false, true, "default", "standard", "", 0, 0, Save::NoChanges, Note::Skipped,
       plain, {}, nullptr},
      {"unchanged, notes off", false, false, "default", "standard", " ", 0, 0, Save::NoChanges,
       Note::Off, plain, {}, nullptr},
      {"saved, notes off, full scan", true, false, " FULL ", "standard", " main ", 0, 0,
       Save::Saved, Note::Off, {"autosave", "-m", "Auto save", "--full", "--space", "main"}, {},
       nullptr},
      {"saved and noted in detail", true, true, "fast", " Detail ", "main", 0, 0, Save::Saved,
       Note::Noted, plain, {"--format", "detail", "--overwrite"}, nullptr},
      {"save failed", false, true, "default", "standard", "", 1, 0, Save::Failed, Note::Skipped,
       plain, {}, "Save failed."},
      {"save cancelled", false, false, "default", "standard", "", 130, 0, Save::Cancelled,
       Note::Off, plain, {}, "Autosave was canceled."},
      {"note failed", true, true, "default", "", "", 0, 4, Save::Saved, Note::Failed, plain,
       {"--format", "standard", "--overwrite"}, "Note failed."},
      {"note cancelled", true, true, "default", "standard", "", 0, 130, Save::Saved,
       Note::Cancelled, plain, {"--format", "standard", "--overwrite"},
       "Autonote was canceled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeKovra kovra;
    if (c.saves) {
      // The hook gets the run number as $1 and leaves at once unless it is 1. It edits a.txt
      // before calling the real save, so that there is a change to store.
      kovra.SetHook("[ \"$1\" = 1 ] || exit 0\necho edit >> a.txt\n\"$KOVRA_REAL\" save >/dev/null\n");
    }
    kovra.SetExitOfRun(1, c.saveExit);
    kovra.SetExitOfRun(2, c.noteExit);
    // Each case must see its own entry alone; a reason left by an earlier case could satisfy the
    // search below by mistake.
    std::filesystem::remove(std::filesystem::path(folders_.DataHome()) / "kovra/logs/autosave.log");
    AutosaveGuiSettings settings;
    settings.AutoNoteEnabled = c.autoNote;
    settings.ScanMode = c.scanMode;
    settings.Detail = c.detail;
    const std::optional<QString> before = Newest();
    const QDateTime started = QDateTime::currentDateTime();

    // The blanks around the workspace are deliberate: the recorded working folder and the log must
    // show the path without them.
    const WorkspaceAutosavePipelineResult result =
        test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { action_.TryAutosave(&owner_, "  " + Workspace() + " ", c.space, &settings, std::move(done)); });

    EXPECT_EQ(result.SaveResult, c.save) << result.ToString().toStdString();
    EXPECT_EQ(result.NoteResult, c.note) << result.ToString().toStdString();
    EXPECT_EQ(result.BeforeLatestSnapshotId, before);
    EXPECT_EQ(result.AfterLatestSnapshotId, Newest());
    EXPECT_EQ(result.CreatedSnapshot(), c.saves);
    EXPECT_TRUE(result.BeforeLatestSnapshotId) << "the workspace has a snapshot";
    EXPECT_GE(result.CompletedAt, started);
    EXPECT_LE(result.CompletedAt, QDateTime::currentDateTime());
    // A second run is due only after a stored snapshot with notes switched on; a failed or
    // cancelled save ends the pipeline after run 1.
    ASSERT_EQ(kovra.Runs(), c.noteArgs.empty() ? 1 : 2);
    EXPECT_EQ(kovra.Argv(1), c.saveArgs);
    EXPECT_EQ(kovra.Cwd(1), Workspace()) << "the trimmed workspace is the working folder";
    if (!c.noteArgs.empty()) {
      // The snapshot just made is the primary and receives the note, and the one that was newest
      // before is the secondary. The mode is overwrite, yet no question is asked, unlike when a
      // note is requested by hand.
      EXPECT_EQ(kovra.Argv(2), (QStringList{"autonote", "--primary", *result.AfterLatestSnapshotId,
                                            "--secondary", *before, "--space", "main"} +
                                c.noteArgs));
      EXPECT_EQ(kovra.Cwd(2), Workspace());
    }
    const std::string log = Log();
    // Entries are written for a failure or cancellation of either step, and they name the trimmed
    // workspace and the space actually used, main, even where the case passed a blank one.
    if (c.logReason) {
      EXPECT_NE(log.find(std::string("Reason: ") + c.logReason + "\n"), std::string::npos) << log;
      EXPECT_NE(log.find("Workspace: " + repo_.Str() + "\nSpace: main\nWorkingDirectory: " +
                         repo_.Str() + "\nCommand: kovra "),
                std::string::npos)
          << log;
    } else {
      EXPECT_EQ(log, "") << "a run that did its job is not logged";
    }
    EXPECT_TRUE(DialogsGone());
  }
  EXPECT_TRUE(driver_.Messages.empty()) << "the pipeline never shows a message";
  EXPECT_EQ(driver_.ProgressTitles.front(), "Autosaving...");
}

TEST_F(WorkspaceAutosaveActionTest, AnUnusableWorkspaceRunsNothingAndIsLogged) {
  test::TempDir plain;
  // Empty, blank, a folder without a repository, and a path that does not exist.
  const QString cases[] = {"", "   ", QString::fromStdString(plain.Str()),
                           QString::fromStdString((plain.Path() / "gone").string())};
  for (const QString& workspace : cases) {
    AutosaveGuiSettings notesOff;
    notesOff.AutoNoteEnabled = false;
    // Null settings leave notes on and give Skipped, while the second choice switches them off and
    // gives Off, although the save fails in both.
    for (const AutosaveGuiSettings* settings : std::vector<const AutosaveGuiSettings*>{nullptr, &notesOff}) {
      const WorkspaceAutosavePipelineResult result =
          test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { action_.TryAutosave(&owner_, workspace, "dev", settings, std::move(done)); });
      EXPECT_EQ(result.SaveResult, Save::Failed) << workspace.toStdString();
      EXPECT_EQ(result.NoteResult, settings ? Note::Off : Note::Skipped);
      EXPECT_FALSE(result.BeforeLatestSnapshotId);
      EXPECT_FALSE(result.AfterLatestSnapshotId);
      EXPECT_FALSE(result.CreatedSnapshot());
    }
  }
  // Four workspaces with two settings each make eight pipelines, and none of them got as far as a
  // process or a progress dialog.
  EXPECT_EQ(kovra_.Runs(), 0);
  EXPECT_TRUE(driver_.ProgressTitles.empty());
  const std::string log = Log();
  // The blank line straight after the space shows that this entry has no working directory or
  // command, unlike the entries for runs that reached the program.
  EXPECT_NE(log.find("Operation: autosave\nReason: Workspace is not initialized or no longer "
                     "exists.\nWorkspace: " + plain.Str() + "\nSpace: dev\n\n"),
            std::string::npos)
      << log;
}

// Run 1 stores a real snapshot; run 2 (the note) waits for its input, which a cancel closes.
TEST_F(WorkspaceAutosaveActionTest, CancelDuringTheNoteKeepsTheSnapshotAndClosesTheDialog) {
  kovra_.SetHook(
      "if [ \"$1\" = 1 ]; then echo edit >> a.txt; \"$KOVRA_REAL\" save >/dev/null; "
      "else cat >/dev/null; fi\n");
  // Once its input is closed, the waiting note run ends with the code that is taken for a
  // cancellation.
  kovra_.SetExitOfRun(2, 130);
  QTimer canceller;
  // The call below does not return until the pipeline has ended, so the click has to come from a
  // timer that fires meanwhile. It waits for run 2, since a click during run 1 would cancel the
  // save instead of the note.
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (kovra_.Runs() == 2 && !driver_.Progress.empty() && driver_.Progress[0]) {
      canceller.stop();
      driver_.Progress[0]->CancelButton()->click();
    }
  });
  canceller.start(10);
  const std::optional<QString> before = Newest();

  const WorkspaceAutosavePipelineResult result = test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { action_.TryAutosave(&owner_, Workspace(), "", nullptr, std::move(done)); });

  EXPECT_EQ(result.SaveResult, Save::Saved);
  EXPECT_EQ(result.NoteResult, Note::Cancelled);
  EXPECT_TRUE(result.CreatedSnapshot());
  EXPECT_NE(Newest(), before) << "the saved snapshot stays";
  ASSERT_EQ(driver_.Progress.size(), 1u) << "save and note share one dialog";
  EXPECT_TRUE(DialogsGone());
  EXPECT_NE(Log().find("Operation: autonote\nReason: Autonote was canceled.\n"), std::string::npos);
  EXPECT_NE(Log().find("Canceled: True\n"), std::string::npos);
}

// The shared runner takes one command at a time: a pipeline started while another runs ends as
// failed without touching the running one, and says why in the log.
TEST_F(WorkspaceAutosaveActionTest, ARunWhileTheRunnerIsBusyFailsAndIsLogged) {
  // The run blocks on its input, which keeps the runner busy until the first pipeline's dialog is
  // cancelled.
  kovra_.SetHook("cat >/dev/null\n");
  kovra_.SetExit(130);
  std::optional<WorkspaceAutosavePipelineResult> second;
  QTimer starter;
  QObject::connect(&starter, &QTimer::timeout, [&] {
    if (kovra_.Runs() != 1 || driver_.Progress.empty() || !driver_.Progress[0]) return;
    // Must stop before the second pipeline is started: waiting for its result lets timers fire
    // again, and a further tick would start yet another one.
    starter.stop();
    second = test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { action_.TryAutosave(&owner_, Workspace(), "main", nullptr, std::move(done)); });
    // The first pipeline is released only after the second has ended; cancelling it earlier would
    // free the runner and remove the conflict under test.
    driver_.Progress[0]->CancelButton()->click();
  });
  starter.start(10);

  const WorkspaceAutosavePipelineResult first = test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { action_.TryAutosave(&owner_, Workspace(), "main", nullptr, std::move(done)); });

  EXPECT_EQ(first.SaveResult, Save::Cancelled);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->SaveResult, Save::Failed);
  EXPECT_EQ(second->NoteResult, Note::Skipped);
  // The refused pipeline still reads the newest snapshot id, and since nothing was stored, both
  // ids are equal and present.
  EXPECT_EQ(second->AfterLatestSnapshotId, second->BeforeLatestSnapshotId);
  EXPECT_TRUE(second->BeforeLatestSnapshotId);
  // The refusal comes before a process is started, so the first pipeline's run is the only one
  // recorded.
  EXPECT_EQ(kovra_.Runs(), 1);
  EXPECT_TRUE(DialogsGone());
  const std::string log = Log();
  // The runner's refusal reaches the pipeline as an exception. It is turned into a failed result
  // and logged with the command that could not be run, so the caller still gets its callback.
  EXPECT_NE(log.find("Reason: Autosave failed with an exception.\nWorkspace: " + repo_.Str() +
                     "\nSpace: main\nWorkingDirectory: " + repo_.Str() +
                     "\nCommand: kovra autosave -m \"Auto save\" --space main\n\n--- exception ---\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("A command is already running."), std::string::npos);
}

}  // namespace
}  // namespace kovra::gui
