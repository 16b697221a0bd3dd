#pragma once

#include <memory>

#include "gui/actions/WorkspaceAutonoteAction.h"
#include "gui/actions/WorkspaceAutosaveAction.h"
#include "gui/actions/WorkspaceConfigAction.h"
#include "gui/actions/WorkspaceDeleteAction.h"
#include "gui/actions/WorkspaceDiffAction.h"
#include "gui/actions/WorkspaceEditSpaceAction.h"
#include "gui/actions/WorkspaceExtractOutputAction.h"
#include "gui/actions/WorkspaceFuseAction.h"
#include "gui/actions/WorkspaceGcAction.h"
#include "gui/actions/WorkspaceInitAction.h"
#include "gui/actions/WorkspaceRepairAction.h"
#include "gui/actions/WorkspaceRestoreAction.h"
#include "gui/actions/WorkspaceRestorePathAction.h"
#include "gui/actions/WorkspaceSaveAction.h"
#include "gui/actions/WorkspaceValidateAction.h"
#include "gui/actions/WorkspaceVerifyAction.h"
#include "gui/autosave/AutosaveGuiSettingsService.h"
#include "gui/commands/CommandService.h"
#include "gui/notes/SnapshotNotesService.h"
#include "gui/paths/KovraGuiPathService.h"
#include "gui/repository/SqliteGuiManifestStore.h"
#include "gui/repository/WorkspaceSnapshotIndexService.h"
#include "gui/state/AppStateService.h"

namespace kovra::gui {

// What the main view is wired with (GuiCompositionRoot::CreateMainViewComposition). The records
// are immutable and compare member by member by identity: two records are equal when each pair of
// members is the same object. Every member is set; a process-wide service is held without owning
// it, an object of the composition is owned by the records that hold it, and each action keeps
// the composition's runner alive, so a record may outlive the root that built it.
struct MainViewServices {
  const std::shared_ptr<AppStateService> State;
  const std::shared_ptr<CommandService> Commands;
  const std::shared_ptr<KovraGuiPathService> Paths;
  const std::shared_ptr<WorkspaceSnapshotIndexService> IndexService;
  const std::shared_ptr<SqliteGuiManifestStore> ManifestStore;
  const std::shared_ptr<SnapshotNotesService> SnapshotNotes;
  const std::shared_ptr<AutosaveGuiSettingsService> AutosaveSettings;

  bool operator==(const MainViewServices&) const = default;
};

// The main view's actions, all on the composition's one runner (WorkspaceOpen and WorkspaceDiff,
// whose window brings its own, have none); the autosave action also reads through the
// composition's index service.
struct MainViewActions {
  const std::shared_ptr<WorkspaceInitAction> WorkspaceInit;
  const std::shared_ptr<WorkspaceSaveAction> WorkspaceSave;
  const std::shared_ptr<WorkspaceAutosaveAction> WorkspaceAutosave;
  const std::shared_ptr<WorkspaceAutonoteAction> WorkspaceAutonote;
  const std::shared_ptr<WorkspaceExtractOutputAction> WorkspaceExtract;
  const std::shared_ptr<WorkspaceFuseAction> WorkspaceFuse;
  const std::shared_ptr<WorkspaceRepairAction> WorkspaceRepair;
  const std::shared_ptr<WorkspaceVerifyAction> WorkspaceVerify;
  const std::shared_ptr<WorkspaceValidateAction> WorkspaceValidate;
  const std::shared_ptr<WorkspaceEditSpaceAction> WorkspaceEditSpace;
  const std::shared_ptr<WorkspaceRestoreAction> WorkspaceRestore;
  const std::shared_ptr<WorkspaceRestorePathAction> WorkspaceRestorePath;
  const std::shared_ptr<WorkspaceDeleteAction> WorkspaceDelete;
  const std::shared_ptr<WorkspaceConfigAction> WorkspaceConfig;
  const std::shared_ptr<WorkspaceGcAction> WorkspaceGc;
  const std::shared_ptr<WorkspaceOpenAction> WorkspaceOpen;
  const std::shared_ptr<WorkspaceOpenExtractedSnapshotItemAction> WorkspaceOpenExtracted;
  const std::shared_ptr<WorkspaceDiffAction> WorkspaceDiff;

  bool operator==(const MainViewActions&) const = default;
};

struct MainViewComposition {
  const MainViewServices Services;
  const MainViewActions Actions;

  bool operator==(const MainViewComposition&) const = default;
};

}  // namespace kovra::gui
