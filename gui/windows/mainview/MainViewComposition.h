#pragma once

#include <memory>

#include "gui/run/actions/WorkspaceAutonoteAction.h"
#include "gui/run/actions/WorkspaceAutosaveAction.h"
#include "gui/run/actions/WorkspaceConfigAction.h"
#include "gui/run/actions/WorkspaceDeleteAction.h"
#include "gui/run/actions/WorkspaceDiffAction.h"
#include "gui/run/actions/WorkspaceEditSpaceAction.h"
#include "gui/run/actions/WorkspaceExtractOutputAction.h"
#include "gui/run/actions/WorkspaceFuseAction.h"
#include "gui/run/actions/WorkspaceGcAction.h"
#include "gui/run/actions/WorkspaceInitAction.h"
#include "gui/run/actions/WorkspaceRepairAction.h"
#include "gui/run/actions/WorkspaceRestoreAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/actions/WorkspaceSaveAction.h"
#include "gui/run/actions/WorkspaceValidateAction.h"
#include "gui/run/actions/WorkspaceVerifyAction.h"
#include "gui/read/settings/AutosaveGuiSettingsService.h"
#include "gui/run/commands/CommandService.h"
#include "gui/read/notes/SnapshotNotesService.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"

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
