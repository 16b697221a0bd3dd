/*
 * Drives the workspace actions with the real kovra behind them, so the command lines they build,
 * the files kovra writes and the index that reads them are checked as one chain. Each step works
 * on the state the previous one left: a snapshot id read through the index after a save becomes
 * the argument of the restore, validation, deletion or note that follows, so the steps cannot be
 * reordered. Answers to confirmations are given to the dialog driver before the action that asks.
 * The titles it collected are compared at the end, which also shows that no extra window appeared.
 */
#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceAutonoteAction.h"
#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/run/actions/WorkspaceDeleteAction.h"
#include "gui/run/actions/WorkspaceInitAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/actions/WorkspaceSaveAction.h"
#include "gui/run/actions/WorkspaceValidateAction.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/support/KovraWorkspace.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using R = MessageWindowResult;
using test::ReadFile;
using test::WriteFile;

// The desktop program's road through a workspace with the real kovra: initialise, save, restore
// one changed file, validate, delete; the readers see each step.
TEST(WorkspaceActionsEndToEndTest, InitSaveRestorePathsValidateDelete) {
  test::TempDir folder;
  test::FakeKovra kovra;
  kovra.PassThrough();
  test::DialogDriver driver;
  QWidget owner;
  owner.show();
  CommandService commands(2000);
  KovraGuiPathService paths;
  SqliteGuiManifestStore store(paths);
  WorkspaceSnapshotIndexService index(paths, store);
  const QString workspace = QString::fromStdString(folder.Str());

  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceInitAction(commands).TryInitialize(&owner, workspace, std::move(done)); }));
  WriteFile(folder.Path() / "docs/readme.txt", "first words");
  // A colon is an ordinary character in a Linux file name, so this file must come back under
  // exactly this name and not be split or taken for a drive.
  WriteFile(folder.Path() / "colon:name.txt", "linux names");
  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands).TrySave(&owner, workspace, "", false, std::move(done)); }));
  const auto snapshots = index.ListSnapshots(folder.Str(), "main");
  ASSERT_EQ(snapshots.size(), 1u);
  const QString id = QString::fromStdString(snapshots[0].SnapshotId());

  WriteFile(folder.Path() / "docs/readme.txt", "changed");
  // One file now differs and the other is gone, so the restore has to overwrite as well as
  // recreate.
  std::filesystem::remove(folder.Path() / "colon:name.txt");
  // The answer has to be in place before the call, because the question comes up while the action
  // is still running.
  driver.Answer(R::Yes);
  // The flag marks a directory: docs is restored with what it contains, which brings back
  // readme.txt without naming it.
  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceRestorePathAction(commands).TryRestorePaths(
      &owner, workspace, "main", {{"docs", true}, {"colon:name.txt", false}}, id, std::move(done)); }));
  EXPECT_EQ(ReadFile(folder.Path() / "docs/readme.txt"), "first words");
  EXPECT_EQ(ReadFile(folder.Path() / "colon:name.txt"), "linux names");

  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceValidateAction(commands).TryValidate(&owner, workspace, "main", "", false, id, std::move(done)); }));

  driver.Answer(R::Yes);
  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceDeleteAction(commands).TryDelete(&owner, workspace, "main", id, std::move(done)); }));
  EXPECT_TRUE(index.ListSnapshots(folder.Str(), "main").empty());
  // Five actions give seven windows, because restore and delete ask first while the other three
  // just report their completion.
  EXPECT_EQ(driver.Titles(), (QStringList{"Initialize completed", "Save completed", "Confirm restore",
                                          "Restore completed", "Validate completed", "Confirm delete",
                                          "Delete completed"}));
}

// The unattended road with the real kovra: an idle folder stores nothing, an edited one is saved
// and its snapshot noted with what changed; a note asked for by hand replaces that automatic note.
TEST(WorkspaceActionsEndToEndTest, AutosaveStoresOnlyChangesAndNotesThem) {
  test::KovraWorkspace repo;
  repo.Write("docs/readme.txt", "first words");
  // Made without any action, this snapshot gives the pipeline something to compare with, and its
  // message later proves that older notes are left alone.
  repo.Run({"save", "-m", "by hand"});
  test::FakeKovra kovra;
  kovra.PassThrough();
  test::DialogDriver driver;
  QWidget owner;
  owner.show();
  CommandService commands(2000);
  KovraGuiPathService paths;
  SqliteGuiManifestStore store(paths);
  WorkspaceSnapshotIndexService index(paths, store);
  AutosaveLogService log;
  WorkspaceAutosaveAction autosave(commands, index, log);
  const QString workspace = QString::fromStdString(repo.Str());
  const auto note = [&](const std::string& id) {
    return ReadFile(repo.Path() / ".kovra/snapshots/main" / id / "note.md");
  };

  // Null settings mean the defaults, which have notes switched on; the note is therefore Skipped
  // for want of a new snapshot, not Off.
  const auto idle = test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { autosave.TryAutosave(&owner, workspace, "main", nullptr, std::move(done)); });
  EXPECT_EQ(idle.SaveResult, AutosaveSaveResult::NoChanges);
  EXPECT_EQ(idle.NoteResult, AutosaveNoteResult::Skipped);
  ASSERT_EQ(index.ListSnapshots(repo.Str(), "main").size(), 1u);
  const std::string first = index.ListSnapshots(repo.Str(), "main")[0].SnapshotId();

  repo.Write("docs/readme.txt", "changed words");
  repo.Write("new.txt", "added");
  AutosaveGuiSettings detail;
  detail.Detail = "detail";
  // The blank space falls back to main, which is where the new snapshot is looked up next.
  const auto edited = test::AutosaveOutcome([&](WorkspaceAutosaveAction::AutosaveDone done) { autosave.TryAutosave(&owner, workspace, "", &detail, std::move(done)); });
  EXPECT_EQ(edited.SaveResult, AutosaveSaveResult::Saved);
  EXPECT_EQ(edited.NoteResult, AutosaveNoteResult::Noted);
  const auto snapshots = index.ListSnapshots(repo.Str(), "main");
  ASSERT_EQ(snapshots.size(), 2u);
  // The list runs from newest to oldest, so the new snapshot is at index 0 and the one made by
  // hand has moved to index 1.
  const std::string second = snapshots[0].SnapshotId();
  EXPECT_EQ(edited.BeforeLatestSnapshotId, QString::fromStdString(first));
  EXPECT_EQ(edited.AfterLatestSnapshotId, QString::fromStdString(second));
  const std::string noted = note(second);
  EXPECT_EQ(noted.find("Auto save"), std::string::npos) << "the automatic note replaces the message";
  EXPECT_NE(noted.find("Compared with: " + first + "\n"), std::string::npos) << noted;
  // Rewriting readme.txt counts as one change and creating new.txt as one addition; nothing was
  // removed.
  EXPECT_NE(noted.find("Added   : 1\nChanged : 1\nDeleted : 0\n"), std::string::npos) << noted;
  EXPECT_NE(noted.find("new.txt"), std::string::npos) << "the detail format lists paths";
  EXPECT_TRUE(note(first).ends_with("by hand")) << "the older snapshot's note is untouched";

  // No answer is prepared, since replace mode does not ask. The standard format keeps the counts
  // but drops the path list, so the disappearance of new.txt shows that the old automatic text was
  // really exchanged.
  ASSERT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceAutonoteAction(commands).TryAutonote(&owner, workspace, "main",
                                                           QString::fromStdString(second),
                                                           QString::fromStdString(first),
                                                           "replace", "standard", std::move(done)); }));
  const std::string replaced = note(second);
  EXPECT_EQ(replaced.find("new.txt"), std::string::npos) << replaced;
  EXPECT_NE(replaced.find("Added   : 1\n"), std::string::npos) << replaced;
  // Both pipeline runs stayed silent, so the one title comes from the note asked for by hand.
  EXPECT_EQ(driver.Titles(), QStringList{"AutoNote completed"});
}

}  // namespace
}  // namespace kovra::gui
