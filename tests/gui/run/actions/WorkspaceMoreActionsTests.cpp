#include <QDir>
#include <QTest>
#include <thread>
#include <sys/stat.h>

#include "core/common/KovraConfig.h"
#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/OutputFolderChoice.h"
#include "gui/run/actions/WorkspaceActivityAction.h"
#include "gui/run/actions/WorkspaceConfigAction.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/run/actions/WorkspaceExtractOutputAction.h"
#include "gui/run/actions/WorkspaceFuseAction.h"
#include "gui/run/actions/WorkspaceInitAction.h"
#include "gui/support/FakeOpener.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ActionTest;
using test::FakeOpener;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Items = std::vector<WorkspaceOpenExtractedSnapshotItemAction::ExtractItem>;

class WorkspaceMoreActionsTest : public ActionTest {
 public:
  // Returns a picker that answers with this folder at once. The path is captured by value, so the
  // picker stays valid after the argument is gone; an empty optional in place of a path would mean
  // that the user cancelled.
  FolderPicker Picks(const std::filesystem::path& folder) {
    return [folder](QWidget*, const QString&) { return std::optional<QString>(QString::fromStdString(folder.string())); };
  }
};

TEST_F(WorkspaceMoreActionsTest, ExtractsIntoThePickedEmptyFolderAndOpensIt) {
  FakeOpener opener;
  TempDir target;
  // The picked folder does not exist yet, which is accepted like an empty one. The expected text
  // goes through cleanPath to match the normalised form that the action passes on.
  const QString out = QDir::cleanPath(QString::fromStdString((target.Path() / "new").string()));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) {
    WorkspaceExtractOutputAction(commands_, Picks(target.Path() / "new"))
        .TryExtract(&owner_, Workspace(), " ", " ", std::move(done));
  }));
  // A blank space leaves out --space altogether, and a blank snapshot is replaced by the selector
  // @0.
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"extract", "--output", out, "@0"}));
  EXPECT_EQ(opener.Opened(), out.toStdString() + "\n");
  EXPECT_EQ(driver_.Titles(), QStringList{"Extract completed"});
  EXPECT_TRUE(driver_.Messages[0].Details.contains("Output folder:\n" + out + "\n\nCommand:\nkovra extract"));
  EXPECT_TRUE(driver_.Messages[0].Details.contains("\n\nOpened folder: yes\n\nTAIL (truncated):\n"));

  EXPECT_TRUE(test::Outcome([&](ActionDone done) {
    WorkspaceOpenExtractedSnapshotItemAction(commands_, Picks(target.Path() / "items"))
        .TryExtractAndOpenMany(&owner_, Workspace(), " main ", " S1 ",
                               {{"a/b", true}, {"a/b/", true}, {"\\docs\\x", false},
                                {"/docs/readme.txt", false}, {"c:/x", false}, {"a/../b", false},
                                {"a", false}, {"a", true}},
                               std::move(done));
  }));
  // Eight items become six arguments. Directories get a trailing slash, so "a/b" and "a/b/" merge,
  // while the file "a" and the directory "a/" both stay. A leading slash is removed and the path
  // containing ".." is dropped. Backslashes and "c:" are left as they are, being ordinary
  // characters in Linux names.
  EXPECT_EQ(kovra_.Argv(2),
            (QStringList{"extract", "--space", "main", "--output",
                         QDir::cleanPath(QString::fromStdString((target.Path() / "items").string())), "S1",
                         "--dir", "a/b/", "--file", "\\docs\\x", "--file", "docs/readme.txt", "--file",
                         "c:/x", "--file", "a", "--dir", "a/"}));
  // A blank directory item stands for the whole snapshot. The flag then overrides the list:
  // although x is still handed over, no --file is written and everything is extracted.
  const auto whole = WorkspaceOpenExtractedSnapshotItemAction::NormalizeAndDedup({{"x", false}, {" ", true}});
  EXPECT_TRUE(whole.second);
  EXPECT_EQ(WorkspaceOpenExtractedSnapshotItemAction::BuildExtractArgList("m", "/o", "S", whole.first, true),
            (QStringList{"extract", "--space", "m", "--output", "/o", "S"}));
}

TEST_F(WorkspaceMoreActionsTest, RefusesOutputFoldersInsideTheRepositoryOrNotEmpty) {
  const auto root = workspace_.Path() / ".kovra";
  TempDir full;
  // A single hidden file is enough for the folder to count as not empty.
  WriteFile(full.Path() / ".hidden", "x");
  // The repository folder is refused itself as well as anything below it, and "inner" shows that
  // the path need not exist for that.
  const std::pair<std::filesystem::path, QString> cases[] = {
      {root, "Invalid output folder"},
      {root / "inner", "Invalid output folder"},
      {full.Path(), "Output folder is not empty"},
  };
  for (const auto& [folder, title] : cases) {
    driver_.Messages.clear();
    EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceExtractOutputAction(commands_, Picks(folder)).TryExtract(&owner_, Workspace(), "", "", std::move(done)); }));
    EXPECT_EQ(driver_.Titles(), QStringList{title}) << folder;
  }
  driver_.Messages.clear();
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceExtractOutputAction(commands_, [](QWidget*, const QString&) { return std::optional<QString>(); })
                   .TryExtract(&owner_, Workspace(), "", "", std::move(done)); }));
  EXPECT_TRUE(driver_.Messages.empty()) << "a cancelled picker ends silently";
  // Being inside is decided by whole path components and exact case: .kovra2 merely shares the
  // first letters, and .KOVRA is a different folder on a case-sensitive file system.
  EXPECT_FALSE(OutputFolderChoice::IsUnderDirectory(QString::fromStdString((workspace_.Path() / ".kovra2").string()),
                                                    QString::fromStdString(root.string())));
  EXPECT_FALSE(OutputFolderChoice::IsUnderDirectory(QString::fromStdString((workspace_.Path() / ".KOVRA/x").string()),
                                                    QString::fromStdString(root.string())));
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(WorkspaceMoreActionsTest, BuildsFuseSpaceActivityAndConfigCommandLines) {
  // The spaces are compared with the trimmed output space, ignoring case: MAIN equals main and
  // needs no option, while dev differs and gives -r dev. The run that follows shows that blank
  // spaces and a blank message are left out too.
  EXPECT_EQ(WorkspaceFuseAction::BuildFuseArgList("L", "R", "MAIN", "dev", " main ", " note "),
            (QStringList{"fuse", "L", "R", "-o", "main", "-r", "dev", "--message", "note"}));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceFuseAction(commands_).TryFuse(&owner_, Workspace(), "main", " L ", "R", "", "", " ", std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"fuse", "L", "R", "-o", "main"}));
  EXPECT_EQ(driver_.ProgressTitles.back(), "Fusing...");

  WorkspaceEditSpaceAction spaces(commands_);
  std::filesystem::create_directories(workspace_.Path() / ".kovra/snapshots");
  // The space edits return their result from the call itself, so they are not wrapped in Outcome
  // like the other actions.
  EXPECT_TRUE(spaces.TryCreate(&owner_, Workspace(), " dev ", {}));
  EXPECT_TRUE(spaces.TryUse(&owner_, Workspace(), "dev", {}));
  EXPECT_TRUE(spaces.TryRename(&owner_, Workspace(), "dev", " prod ", {}));
  EXPECT_TRUE(spaces.TryDelete(&owner_, Workspace(), "prod", {}));
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"space", "create", "dev"}));
  EXPECT_EQ(kovra_.Argv(3), (QStringList{"space", "use", "dev"}));
  EXPECT_EQ(kovra_.Argv(4), (QStringList{"space", "rename", "dev", "prod"}));
  EXPECT_EQ(kovra_.Argv(5), (QStringList{"space", "delete", "prod"}));

  KovraGuiPathService paths;
  WorkspaceActivityAction activity(commands_, paths);
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { activity.TryVerify(&owner_, Workspace(), std::move(done)); }));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { activity.TryPrune(&owner_, Workspace(), std::move(done)); }));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { activity.TryClear(&owner_, Workspace(), std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(6), (QStringList{"activity", "verify"}));
  EXPECT_EQ(kovra_.Argv(7), (QStringList{"activity", "prune"}));
  // Of the three activity commands, clear is the one that carries --force.
  EXPECT_EQ(kovra_.Argv(8), (QStringList{"activity", "clear", "--force"}));

  WorkspaceConfigAction config(commands_);
  // Values are brought into range before they are passed: level 30 becomes 22 and 0 workers become
  // 1. With neither value given the call succeeds without starting kovra, which is why the count
  // stays at 10: one fuse, four space edits, three activity commands and two settings.
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { config.TrySet(&owner_, Workspace(), std::nullopt, 30, std::move(done)); }));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { config.TrySet(&owner_, Workspace(), 0, std::nullopt, std::move(done)); }));
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { config.TrySet(&owner_, Workspace(), std::nullopt, std::nullopt, std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(9), (QStringList{"config", "set", "--zstd", "22"}));
  EXPECT_EQ(kovra_.Argv(10), (QStringList{"config", "set", "--parallel", "1"}));
  EXPECT_EQ(kovra_.Runs(), 10);
  // Skips the title of the fuse. The four space edits are absent from the rest, so an edit that
  // succeeds shows no window.
  EXPECT_EQ(driver_.Titles().mid(1), (QStringList{"Activity verified", "Activity pruned", "Activity cleared",
                                                  "Config updated", "Config updated"}));
}

TEST_F(WorkspaceMoreActionsTest, ReportsFailuresOfTheSmallActions) {
  kovra_.SetExit(6);
  kovra_.SetStdout("chain broken\n");
  KovraGuiPathService paths;
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceActivityAction(commands_, paths).TryVerify(&owner_, Workspace(), std::move(done)); }));
  EXPECT_EQ(driver_.Messages.back().Title, "Activity verify failed");
  EXPECT_EQ(driver_.Messages.back().Message, "'kovra activity verify' returned exit code 6.");

  // Replaces the exit code but not the output set above, so "chain broken" is still what the later
  // failures print.
  kovra_.SetExit(2);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceConfigAction(commands_).TrySet(&owner_, Workspace(), std::nullopt, 5, std::move(done)); }));
  // Level 5 lies within the range and is passed on unchanged, and the message quotes the arguments
  // really used.
  EXPECT_EQ(driver_.Messages.back().Message, "'kovra config set --zstd 5' returned exit code 2.");

  std::filesystem::create_directories(workspace_.Path() / ".kovra/snapshots");
  EXPECT_FALSE(WorkspaceEditSpaceAction(commands_).TryCreate(&owner_, Workspace(), "x", {}));
  EXPECT_EQ(driver_.Messages.back().Title, "Create failed");
  EXPECT_TRUE(driver_.Messages.back().Details.contains("chain broken"));
  // A new name of blanks is refused before the program is started, with a message of its own
  // instead of an exit code.
  EXPECT_FALSE(WorkspaceEditSpaceAction(commands_).TryRename(&owner_, Workspace(), "x", " ", {}));
  EXPECT_EQ(driver_.Messages.back().Message, "Old name or new name is empty.");

  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceFuseAction(commands_).TryFuse(&owner_, Workspace(), " ", "", "", "", "", "", std::move(done)); }));
  EXPECT_EQ(driver_.Messages.back().Message, "No output space is selected.");
  // Two equal snapshot names are refused even though the spaces given with them, x and y, differ.
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceFuseAction(commands_).TryFuse(&owner_, Workspace(), "main", "A", "A", "x", "y", "", std::move(done)); }));
  EXPECT_EQ(driver_.Messages.back().Message, "LEFT and RIGHT must be different.");
  // Verify, the setting and the creation of a space reached the program; the blank rename and both
  // fuses were stopped by their input checks.
  EXPECT_EQ(kovra_.Runs(), 3);
}

TEST_F(WorkspaceMoreActionsTest, InitialisesOnlyAFolderWithoutRepository) {
  // The fixture's workspace already has a repository, so the action stops there; the fresh folder
  // below is therefore run 1.
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceInitAction(commands_).TryInitialize(&owner_, Workspace(), std::move(done)); }));
  EXPECT_EQ(driver_.Titles(), QStringList{"Already initialized"});
  TempDir fresh;
  const QString folder = QString::fromStdString(fresh.Str());
  // Exit code 0 is not enough for success: the action also looks for the repository afterwards and
  // reports failure if there is none.
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceInitAction(commands_).TryInitialize(&owner_, folder, std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(1), QStringList{"init"});
  EXPECT_EQ(driver_.Titles().back(), "Initialize incomplete") << "the fake creates no .kovra";

  kovra_.PassThrough();
  // The same folder is used again, showing that an incomplete attempt does not block a later one.
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceInitAction(commands_).TryInitialize(&owner_, folder, std::move(done)); }));
  EXPECT_EQ(driver_.Titles().back(), "Initialize completed");
  EXPECT_TRUE(std::filesystem::is_directory(fresh.Path() / ".kovra"));
}

TEST_F(WorkspaceMoreActionsTest, OpensTheWorkingFolderOrSaysWhyNot) {
  {
    FakeOpener opener;
    // The extra slashes at the end must not reach the opener, which receives the plain folder
    // path.
    EXPECT_TRUE(WorkspaceOpenAction().TryOpen(&owner_, Workspace() + "//"));
    EXPECT_EQ(opener.Opened(), workspace_.Str() + "\n");
  }
  TempDir empty;
  // Copied into a string of its own, because the pointer from getenv may no longer be valid once
  // setenv has changed the variable.
  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", empty.Str().c_str(), 1);
  // With PATH naming an empty folder, no program to open the workspace can be found. The results
  // are kept and checked later, so that PATH is restored before the checks begin.
  const bool opened = WorkspaceOpenAction().TryOpen(&owner_, Workspace());
  KovraGuiPathService paths;
  // This one fails for another reason, as its title shows: there is no settings file to open.
  const bool settings = WorkspaceActivityAction(commands_, paths).TryOpenSettingsJson(&owner_, Workspace());
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(opened);
  EXPECT_FALSE(settings);
  EXPECT_EQ(driver_.Titles(), (QStringList{"Open failed", "Activity settings not found"}));
}

TEST(WorkspaceConfigReadTest, ReadsLevelAndWorkersWithTheirFallbacks) {
  // The fallback for workers depends on the machine and is capped at 8: with 4 processors it is 4,
  // with 16 it is 8. The expected value has to be worked out the same way, or the test would pass
  // on some machines only.
  const int processors = std::min(8, KovraConfig::AvailableProcessorCount());
  using V = WorkspaceConfigAction::ConfigValues;
  // Whole numbers out of range move to the nearest limit: level 0 becomes 1, level 99 becomes 22
  // and -4 workers become 1. A value of the wrong kind, such as 2.5 or the text "5", is ignored
  // like an absent one and gives the default, level 4 or the processor count.
  EXPECT_EQ(WorkspaceConfigAction::ParseEffective(R"({"zstdLevel": 0, "defaultParallelism": -4})"), (V{1, 1}));
  EXPECT_EQ(WorkspaceConfigAction::ParseEffective(R"({"zstdLevel": 99, "defaultParallelism": 2.5})"), (V{22, processors}));
  EXPECT_EQ(WorkspaceConfigAction::ParseEffective(R"({"zstdLevel": "5"})"), (V{4, processors}));
  // Valid JSON that is not an object is treated as having no settings, whereas broken JSON throws,
  // so a caller has to be ready for the exception.
  EXPECT_EQ(WorkspaceConfigAction::ParseEffective("[1]"), (V{4, processors}));
  EXPECT_ANY_THROW(WorkspaceConfigAction::ParseEffective("{"));
}

}  // namespace
}  // namespace kovra::gui
