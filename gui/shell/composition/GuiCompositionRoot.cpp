#include "gui/shell/composition/GuiCompositionRoot.h"

#include "gui/shell/composition/ServiceFactory.h"

namespace kovra::gui {

namespace {

// A process-wide service as a record member: held, never owned (ServiceFactory keeps it until the
// process ends).
template <typename T>
std::shared_ptr<T> Shared(T& service) {
  return std::shared_ptr<T>(std::shared_ptr<T>(), &service);
}

std::shared_ptr<CommandService> NewRunner() {
  return std::make_shared<CommandService>(GuiCompositionRoot::kTailCapacity);
}

template <typename Action, typename... Rest>
std::shared_ptr<Action> NewAction(const std::shared_ptr<CommandService>& runner, Rest&... rest) {
  return std::shared_ptr<Action>(new Action(*runner, rest...), GuiCompositionRoot::RunnerHold{runner, nullptr});
}

std::shared_ptr<WorkspaceSnapshotIndexService> NewIndexService() {
  return std::make_shared<WorkspaceSnapshotIndexService>(ServiceFactory::Paths(),
                                                         ServiceFactory::ManifestStore());
}

std::shared_ptr<SnapshotNotesService> NewNotesService() {
  return std::make_shared<SnapshotNotesService>(ServiceFactory::Paths());
}

}  // namespace

MainViewComposition GuiCompositionRoot::CreateMainViewComposition() {
  const std::shared_ptr<CommandService> runner = NewRunner();
  const std::shared_ptr<WorkspaceSnapshotIndexService> index = NewIndexService();
  MainViewServices services{
      .State = Shared(ServiceFactory::State()),
      .Commands = runner,
      .Paths = Shared(ServiceFactory::Paths()),
      .IndexService = index,
      .ManifestStore = Shared(ServiceFactory::ManifestStore()),
      .SnapshotNotes = NewNotesService(),
      .AutosaveSettings = Shared(ServiceFactory::AutosaveSettings()),
  };
  MainViewActions actions{
      .WorkspaceInit = NewAction<WorkspaceInitAction>(runner),
      .WorkspaceSave = NewAction<WorkspaceSaveAction>(runner),
      .WorkspaceAutosave = std::shared_ptr<WorkspaceAutosaveAction>(
          new WorkspaceAutosaveAction(*runner, *index, ServiceFactory::AutosaveLog()),
          RunnerHold{runner, index}),
      .WorkspaceAutonote = NewAction<WorkspaceAutonoteAction>(runner),
      .WorkspaceExtract = NewAction<WorkspaceExtractOutputAction>(runner),
      .WorkspaceFuse = NewAction<WorkspaceFuseAction>(runner),
      .WorkspaceRepair = NewAction<WorkspaceRepairAction>(runner),
      .WorkspaceVerify = NewAction<WorkspaceVerifyAction>(runner),
      .WorkspaceValidate = NewAction<WorkspaceValidateAction>(runner),
      .WorkspaceEditSpace = NewAction<WorkspaceEditSpaceAction>(runner),
      .WorkspaceRestore = NewAction<WorkspaceRestoreAction>(runner),
      .WorkspaceRestorePath = NewAction<WorkspaceRestorePathAction>(runner),
      .WorkspaceDelete = NewAction<WorkspaceDeleteAction>(runner),
      .WorkspaceConfig = NewAction<WorkspaceConfigAction>(runner),
      .WorkspaceGc = NewAction<WorkspaceGcAction>(runner),
      .WorkspaceOpen = std::make_shared<WorkspaceOpenAction>(),
      .WorkspaceOpenExtracted = NewAction<WorkspaceOpenExtractedSnapshotItemAction>(runner),
      .WorkspaceDiff = std::make_shared<WorkspaceDiffAction>(),
  };
  return MainViewComposition{.Services = std::move(services), .Actions = std::move(actions)};
}

SnapshotCompareWindowComposition GuiCompositionRoot::CreateSnapshotCompareWindowComposition() {
  const std::shared_ptr<CommandService> runner = NewRunner();
  return SnapshotCompareWindowComposition{
      .Commands = runner,
      .WorkspaceRestorePath = NewAction<WorkspaceRestorePathAction>(runner),
      .WorkspaceOpenExtracted = NewAction<WorkspaceOpenExtractedSnapshotItemAction>(runner),
      .IndexService = NewIndexService(),
  };
}

FuseWindowComposition GuiCompositionRoot::CreateFuseWindowComposition() {
  const std::shared_ptr<CommandService> runner = NewRunner();
  FuseWindowServices services{
      .State = Shared(ServiceFactory::State()),
      .Paths = Shared(ServiceFactory::Paths()),
      .IndexService = NewIndexService(),
      .ManifestStore = Shared(ServiceFactory::ManifestStore()),
      .SnapshotNotes = NewNotesService(),
  };
  FuseWindowActions actions{
      .WorkspaceFuse = NewAction<WorkspaceFuseAction>(runner),
      .WorkspaceOpenExtracted = NewAction<WorkspaceOpenExtractedSnapshotItemAction>(runner),
      .WorkspaceRestorePath = NewAction<WorkspaceRestorePathAction>(runner),
      .WorkspaceRestore = NewAction<WorkspaceRestoreAction>(runner),
      .WorkspaceValidate = NewAction<WorkspaceValidateAction>(runner),
  };
  return FuseWindowComposition{.Services = std::move(services), .Actions = std::move(actions)};
}

ActivityWindowComposition GuiCompositionRoot::CreateActivityWindowComposition() {
  const std::shared_ptr<CommandService> runner = NewRunner();
  KovraGuiPathService& paths = ServiceFactory::Paths();
  ActivityWindowServices services{
      .Paths = Shared(paths),
      .ActivityStore = Shared(ServiceFactory::ActivityStore()),
      .ActivitySettingsStore = Shared(ServiceFactory::ActivitySettingsStore()),
  };
  ActivityWindowActions actions{.WorkspaceActivity = NewAction<WorkspaceActivityAction>(runner, paths)};
  return ActivityWindowComposition{.Services = std::move(services), .Actions = std::move(actions)};
}

DiffWindowComposition GuiCompositionRoot::CreateDiffWindowComposition() {
  return DiffWindowComposition{.Commands = NewRunner(), .IndexService = NewIndexService()};
}

}  // namespace kovra::gui
