#include "gui/shell/composition/GuiCompositionRoot.h"

#include <gtest/gtest.h>

#include "gui/shell/composition/ServiceFactory.h"

namespace kovra::gui {
namespace KOVRA_UNITY_ID {

template <typename Action>
CommandService* RunnerOf(const std::shared_ptr<Action>& action) {
  const auto* hold = std::get_deleter<GuiCompositionRoot::RunnerHold>(action);
  return hold ? hold->Runner.get() : nullptr;
}

TEST(GuiCompositionRootTest, MainCompositionSharesTheProcessServicesAndOneRunnerForEveryAction) {
  const MainViewComposition main = GuiCompositionRoot::CreateMainViewComposition();
  const MainViewServices& services = main.Services;
  EXPECT_EQ(services.State.get(), &ServiceFactory::State());
  EXPECT_EQ(services.Paths.get(), &ServiceFactory::Paths());
  EXPECT_EQ(services.ManifestStore.get(), &ServiceFactory::ManifestStore());
  EXPECT_EQ(services.AutosaveSettings.get(), &ServiceFactory::AutosaveSettings());
  ASSERT_NE(services.Commands, nullptr);
  ASSERT_NE(services.IndexService, nullptr);
  ASSERT_NE(services.SnapshotNotes, nullptr);

  const MainViewActions& a = main.Actions;
  CommandService* const runner = services.Commands.get();
  EXPECT_EQ(RunnerOf(a.WorkspaceInit), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceSave), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceAutosave), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceAutonote), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceExtract), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceFuse), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceRepair), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceVerify), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceValidate), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceEditSpace), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceRestore), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceRestorePath), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceDelete), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceConfig), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceGc), runner);
  EXPECT_EQ(RunnerOf(a.WorkspaceOpenExtracted), runner);
  ASSERT_NE(a.WorkspaceOpen, nullptr);
  EXPECT_EQ(RunnerOf(a.WorkspaceOpen), nullptr);
  ASSERT_NE(a.WorkspaceDiff, nullptr);
  EXPECT_EQ(RunnerOf(a.WorkspaceDiff), nullptr);
}

TEST(GuiCompositionRootTest, TwoFuseCompositionsShareOnlyTheProcessServices) {
  const FuseWindowComposition first = GuiCompositionRoot::CreateFuseWindowComposition();
  const FuseWindowComposition second = GuiCompositionRoot::CreateFuseWindowComposition();
  EXPECT_EQ(first.Services.State, second.Services.State);
  EXPECT_EQ(first.Services.Paths, second.Services.Paths);
  EXPECT_EQ(first.Services.ManifestStore, second.Services.ManifestStore);
  EXPECT_EQ(first.Services.State.get(), &ServiceFactory::State());
  EXPECT_NE(first.Services.IndexService, second.Services.IndexService);
  EXPECT_NE(first.Services.SnapshotNotes, second.Services.SnapshotNotes);
  EXPECT_NE(first.Actions.WorkspaceFuse, second.Actions.WorkspaceFuse);
  EXPECT_NE(first.Actions.WorkspaceValidate, second.Actions.WorkspaceValidate);
  // Each window's actions share that window's runner, which is not the other window's.
  CommandService* const runner = RunnerOf(first.Actions.WorkspaceFuse);
  ASSERT_NE(runner, nullptr);
  EXPECT_NE(runner, RunnerOf(second.Actions.WorkspaceFuse));
  EXPECT_EQ(RunnerOf(first.Actions.WorkspaceOpenExtracted), runner);
  EXPECT_EQ(RunnerOf(first.Actions.WorkspaceRestorePath), runner);
  EXPECT_EQ(RunnerOf(first.Actions.WorkspaceRestore), runner);
  EXPECT_EQ(RunnerOf(first.Actions.WorkspaceValidate), runner);
  EXPECT_NE(first, second);
}

TEST(GuiCompositionRootTest, RecordsAreEqualExactlyWhenEveryMemberIsTheSameObject) {
  const MainViewComposition main = GuiCompositionRoot::CreateMainViewComposition();
  const MainViewComposition copy = main;
  EXPECT_EQ(copy, main);
  // The same shared objects with another runner: a different record.
  const MainViewServices& s = main.Services;
  const MainViewServices otherRunner{s.State,         std::make_shared<CommandService>(2000),
                                     s.Paths,         s.IndexService,
                                     s.ManifestStore, s.SnapshotNotes,
                                     s.AutosaveSettings};
  EXPECT_NE(otherRunner, s);
  EXPECT_NE((MainViewComposition{otherRunner, main.Actions}), main);
  EXPECT_NE(GuiCompositionRoot::CreateMainViewComposition(), main);

  const SnapshotCompareWindowComposition compare =
      GuiCompositionRoot::CreateSnapshotCompareWindowComposition();
  EXPECT_EQ(RunnerOf(compare.WorkspaceRestorePath), compare.Commands.get());
  EXPECT_EQ(RunnerOf(compare.WorkspaceOpenExtracted), compare.Commands.get());
  ASSERT_NE(compare.IndexService, nullptr);
  EXPECT_NE((SnapshotCompareWindowComposition{std::make_shared<CommandService>(2000),
                                              compare.WorkspaceRestorePath,
                                              compare.WorkspaceOpenExtracted, compare.IndexService}),
            compare);
  EXPECT_NE(GuiCompositionRoot::CreateSnapshotCompareWindowComposition().IndexService, compare.IndexService);
  const DiffWindowComposition diff = GuiCompositionRoot::CreateDiffWindowComposition();
  ASSERT_NE(diff.Commands, nullptr);
  ASSERT_NE(diff.IndexService, nullptr);
  EXPECT_NE(GuiCompositionRoot::CreateDiffWindowComposition(), diff);
}

TEST(GuiCompositionRootTest, ActivityCompositionUsesTheSharedStoresAndItsOwnRunner) {
  const ActivityWindowComposition first = GuiCompositionRoot::CreateActivityWindowComposition();
  const ActivityWindowComposition second = GuiCompositionRoot::CreateActivityWindowComposition();
  EXPECT_EQ(first.Services.Paths.get(), &ServiceFactory::Paths());
  EXPECT_EQ(first.Services.ActivityStore.get(), &ServiceFactory::ActivityStore());
  EXPECT_EQ(first.Services.ActivitySettingsStore.get(), &ServiceFactory::ActivitySettingsStore());
  EXPECT_EQ(first.Services, second.Services);
  ASSERT_NE(RunnerOf(first.Actions.WorkspaceActivity), nullptr);
  EXPECT_NE(RunnerOf(first.Actions.WorkspaceActivity), RunnerOf(second.Actions.WorkspaceActivity));
}

TEST(GuiCompositionRootTest, AnActionKeepsWhatItRefersToAliveAfterTheRecordIsGone) {
  std::weak_ptr<CommandService> runner;
  std::weak_ptr<WorkspaceSnapshotIndexService> index;
  std::shared_ptr<WorkspaceSaveAction> save;
  std::shared_ptr<WorkspaceAutosaveAction> autosave;
  {
    const MainViewComposition main = GuiCompositionRoot::CreateMainViewComposition();
    runner = main.Services.Commands;
    index = main.Services.IndexService;
    save = main.Actions.WorkspaceSave;
    autosave = main.Actions.WorkspaceAutosave;
  }
  EXPECT_FALSE(runner.expired());
  EXPECT_FALSE(index.expired());
  autosave.reset();
  EXPECT_TRUE(index.expired());
  EXPECT_FALSE(runner.expired());
  save.reset();
  EXPECT_TRUE(runner.expired());
}

}  // namespace
}  // namespace kovra::gui
