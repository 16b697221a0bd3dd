#include "core/common/KovraErrors.h"
#include "gui/run/actions/ActionTestFixture.h"
#include "gui/run/actions/WorkspaceRestoreAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/actions/WorkspaceSaveAction.h"
#include "gui/run/actions/WorkspaceValidateAction.h"
#include "gui/support/ActionOutcome.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

using test::ActionTest;
using R = MessageWindowResult;
using Save = WorkspaceSaveAction;
using Restore = WorkspaceRestorePathAction;
using Validate = WorkspaceValidateAction;

template <class Fn>
std::string ErrorOf(Fn fn) {
  try {
    fn();
  } catch (const ArgumentError& error) {
    return error.what();
  }
  return "";
}

TEST(WorkspacePathRulesTest, RefusesOnlyWhatLeavesTheWorkingFolderAndKeepsNamesByteExact) {
  struct Case {
    QString path;
    std::string restoreError;  // "" = accepted
    QString restored;
  };
  const Case cases[] = {
      {"./docs/", "", "docs/"},
      {"  a.txt ", "", "a.txt"},
      {"back\\slash", "", "back\\slash"},
      {"c:/x", "", "c:/x"},
      {"a:b", "", "a:b"},
      {"\\\\server\\share", "", "\\\\server\\share"},
      {"/etc", "Absolute path is not allowed: /etc", ""},
      {"a/../b", "Path traversal is not allowed: a/../b", ""},
      {"a/./b", "Path traversal is not allowed: a/./b", ""},
      {".", "Path traversal is not allowed: .", ""},
      {"./", "Invalid path is not allowed: ./", ""},
      {"   ", "Empty path.", ""},
  };
  for (const Case& c : cases) {
    std::vector<Restore::RestorePath> out;
    EXPECT_EQ(ErrorOf([&] { out = Restore::NormalizeAndValidatePaths({{c.path, true}}); }), c.restoreError)
        << c.path.toStdString();
    if (c.restoreError.empty()) {
      EXPECT_EQ(out.at(0).RelativePath, c.restored) << c.path.toStdString();
    }
  }
}

TEST(WorkspacePathRulesTest, DropsDuplicatesOfOneKindAndKeepsCaseVariants) {
  const auto restore = Restore::NormalizeAndValidatePaths(
      {{"Docs", true}, {"docs", true}, {"docs", false}, {"./Docs", true}, {"docs/", true}});
  EXPECT_EQ(restore, (std::vector<Restore::RestorePath>{
                         {"Docs", true}, {"docs", true}, {"docs", false}, {"docs/", true}}));
  EXPECT_EQ(Restore::BuildRestoreArgList(" dev ", " S1 ", {{"docs/", true}, {"a.txt/", false}, {"d", true}}),
            (QStringList{"restore", "--space", "dev", "S1", "--path", "docs/", "--path", "a.txt", "--path", "d/"}));

  const auto save = Save::NormalizeAndValidateScopedPaths({{"./src/", true}, {"src/", true}, {"src", false}});
  EXPECT_EQ(save, (std::vector<Save::ScopedPath>{{"src/", true}, {"src", false}}));
  EXPECT_EQ(ErrorOf([] { Save::NormalizeAndValidateScopedPaths({{"./.", true}}); }),
            "Workspace root is not allowed for scoped save. Use 'Save' instead.");
  EXPECT_EQ(ErrorOf([] { Save::NormalizeAndValidateScopedPaths({{".KOVRA/x", false}}); }),
            "Path under .kovra is not allowed: .KOVRA/x");
  EXPECT_EQ(Save::NormalizeAndValidateScopedPaths({{"docs/.kovra", true}}).size(), 1u);
  EXPECT_EQ(Save::BuildSaveScopedArgList(" dev ", " B1 ", save, true),
            (QStringList{"save", "--full", "--space", "dev", "--base", "B1", "--dir", "src/", "--file", "src"}));

  EXPECT_EQ(Validate::NormalizeAndValidateItems({{"src/lib/", true}, {"src/lib", true}, {"./a.txt", false}}),
            (std::vector<Validate::ValidateItem>{{"src/lib", true}, {"a.txt", false}}));
  const auto whole = Validate::NormalizeAndValidateItems({{"a", false}, {" ", false}});
  EXPECT_EQ(Validate::BuildValidateArgList("", "", whole), (QStringList{"validate", "@0"}));
  EXPECT_EQ(Validate::BuildValidateArgList("main", "S", {{"d", true}, {"f", false}}),
            (QStringList{"validate", "--space", "main", "S", "--dir", "d", "--path", "f"}));
}

TEST(WorkspacePathRulesTest, ListsAtMost40RestoreItemsAnd120MissingSaveItems) {
  std::vector<Restore::RestorePath> items;
  for (int i = 0; i < 41; ++i) items.push_back({QStringLiteral("f%1").arg(i), i == 0});
  const QString restore = Restore::BuildConfirmDetails("/w", " ", "@0", items);
  EXPECT_TRUE(restore.contains("Space:\n(auto)\n"));
  EXPECT_TRUE(restore.contains("- f0/\n- f1\n"));
  EXPECT_TRUE(restore.contains("- f39\n... and 1 more\n\nTip: Save current state before restore, if needed."));
  EXPECT_FALSE(restore.contains("- f40\n"));

  std::vector<Save::ScopedPath> missing;
  for (int i = 0; i < 130; ++i) missing.push_back({QStringLiteral("m%1").arg(i), i == 0});
  const QString save = Save::BuildConfirmDetails("/w", " dev", "B", missing, missing);
  EXPECT_TRUE(save.startsWith("Working folder:\n/w\n\nSpace:  dev\nBase snapshot: B\n\nSelected: 130\n"
                              "Missing (will delete): 130\n\nDIR  m0\nFILE m1\n"));
  EXPECT_TRUE(save.endsWith("FILE m119\n...(truncated)\n"));
}

class WorkspacePathActionsTest : public ActionTest {};

TEST_F(WorkspacePathActionsTest, RestoresAndValidatesWithTheirArgumentsAfterTheAnswers) {
  driver_.Answer(R::Yes);
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceRestoreAction(commands_).TryRestore(&owner_, Workspace(), " ", " ", std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"restore", "@0"}));
  EXPECT_EQ(driver_.Titles(), (QStringList{"Confirm FULL restore", "Restore completed"}));
  EXPECT_TRUE(driver_.Messages[0].Details.contains("Space:\n(auto)\n\nSnapshot selector:\n@0\n"));
  EXPECT_EQ(driver_.ProgressTitles.back(), "Restoring.");

  driver_.Answer(R::Yes);
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceRestorePathAction(commands_).TryRestorePaths(
      &owner_, Workspace(), "main", {{".\\docs", true}, {"a.txt", false}}, "S1", std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(2), (QStringList{"restore", "--space", "main", "S1", "--path", ".\\docs/", "--path", "a.txt"}));
  EXPECT_EQ(driver_.ProgressTitles.back(), "Restoring selected items.");

  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceValidateAction(commands_).TryValidate(&owner_, Workspace(), "", "src/", true, "", std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(3), (QStringList{"validate", "@0", "--dir", "src"}));
  EXPECT_EQ(driver_.Titles().back(), "Validate completed");

  kovra_.SetExit(6);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceValidateAction(commands_).TryValidate(&owner_, Workspace(), "", "", false, "", std::move(done)); }));
  EXPECT_EQ(driver_.Messages.back().Message, "'kovra validate' returned exit code 6.");
}

TEST_F(WorkspacePathActionsTest, RefusalsRunNothing) {
  driver_.Answer(R::No);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceRestoreAction(commands_).TryRestore(&owner_, Workspace(), "", "", std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceRestorePathAction(commands_).TryRestorePaths(&owner_, Workspace(), "", {}, "", std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceRestorePathAction(commands_).TryRestorePaths(&owner_, Workspace(), "", {{"a/../b", false}}, "", std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceValidateAction(commands_).TryValidateMany(&owner_, Workspace(), "", {}, "", std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySaveScoped(&owner_, Workspace(), " ", "B", {{"a", false}}, false, std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySaveScoped(&owner_, Workspace(), "main", " ", {{"a", false}}, false, std::move(done)); }));
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySaveScoped(&owner_, Workspace(), "main", "B", {}, false, std::move(done)); }));
  driver_.Answer(R::No);
  EXPECT_FALSE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySaveScoped(&owner_, Workspace(), "main", "B", {{"gone", false}}, false, std::move(done)); }));
  EXPECT_EQ(driver_.Titles(), (QStringList{"Confirm FULL restore", "Nothing selected", "Invalid selection",
                                           "No space selected", "No base snapshot", "Nothing selected",
                                           "Confirm scoped save"}));
  EXPECT_EQ(driver_.Messages[2].Details, "Path traversal is not allowed: a/../b");
  EXPECT_EQ(kovra_.Runs(), 0);
}

TEST_F(WorkspacePathActionsTest, ScopedSaveOfExistingItemsAsksNothing) {
  test::WriteFile(workspace_.Path() / "src/a.txt", "a");
  EXPECT_TRUE(test::Outcome([&](ActionDone done) { WorkspaceSaveAction(commands_).TrySaveScoped(&owner_, Workspace(), "main", "B1",
                                                           {{"src", true}, {"src/a.txt", false}}, false, std::move(done)); }));
  EXPECT_EQ(kovra_.Argv(1), (QStringList{"save", "--space", "main", "--base", "B1", "--dir", "src", "--file", "src/a.txt"}));
  EXPECT_EQ(driver_.Titles(), QStringList{"Scoped save completed"});
  EXPECT_EQ(driver_.ProgressTitles.back(), "Saving (Scoped)...");
}

}  // namespace
}  // namespace kovra::gui
