/*
 * Drives the workspace actions in one chain, each step using what the one before left on disk: the
 * saved snapshot supplies the id for restore, validation and deletion.
 * WorkspaceSnapshotIndexService reads the snapshots back, so saving and deleting are checked on
 * disk and not just by return values. DialogDriver answers the confirmations and records the
 * window titles.
 */
#include "gui/actions/ActionTestFixture.h"
#include "gui/actions/WorkspaceDeleteAction.h"
#include "gui/actions/WorkspaceInitAction.h"
#include "gui/actions/WorkspaceRestorePathAction.h"
#include "gui/actions/WorkspaceSaveAction.h"
#include "gui/actions/WorkspaceValidateAction.h"
#include "gui/repository/WorkspaceSnapshotIndexService.h"

namespace kovra::gui {
namespace {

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

  ASSERT_TRUE(WorkspaceInitAction(commands).TryInitialize(&owner, workspace));
  WriteFile(folder.Path() / "docs/readme.txt", "first words");
  WriteFile(folder.Path() / "colon:name.txt", "linux names");
  ASSERT_TRUE(WorkspaceSaveAction(commands).TrySave(&owner, workspace, "", false));
  const auto snapshots = index.ListSnapshots(folder.Str(), "main");
  ASSERT_EQ(snapshots.size(), 1u);
  const QString id = QString::fromStdString(snapshots[0].SnapshotId());

  // One file is changed and the other removed, so restoring has to overwrite as well as create.
  WriteFile(folder.Path() / "docs/readme.txt", "changed");
  std::filesystem::remove(folder.Path() / "colon:name.txt");
  // The answer is set beforehand, because the confirmation appears while TryRestorePaths is still
  // running.
  driver.Answer(R::Yes);
  // The flag tells a folder from a file: docs is restored with its contents, colon:name.txt alone.
  ASSERT_TRUE(WorkspaceRestorePathAction(commands).TryRestorePaths(
      &owner, workspace, "main", {{"docs", true}, {"colon:name.txt", false}}, id));
  EXPECT_EQ(ReadFile(folder.Path() / "docs/readme.txt"), "first words");
  EXPECT_EQ(ReadFile(folder.Path() / "colon:name.txt"), "linux names");

  ASSERT_TRUE(WorkspaceValidateAction(commands).TryValidate(&owner, workspace, "main", "", false, id));

  driver.Answer(R::Yes);
  ASSERT_TRUE(WorkspaceDeleteAction(commands).TryDelete(&owner, workspace, "main", id));
  EXPECT_TRUE(index.ListSnapshots(folder.Str(), "main").empty());
  // Init, save and validate show just their result; restore and delete ask first.
  EXPECT_EQ(driver.Titles(), (QStringList{"Initialize completed", "Save completed", "Confirm restore",
                                          "Restore completed", "Validate completed", "Confirm delete",
                                          "Delete completed"}));
}

}  // namespace
}  // namespace kovra::gui
