#pragma once

#include <memory>

#include "gui/actions/WorkspaceExtractOutputAction.h"
#include "gui/actions/WorkspaceFuseAction.h"
#include "gui/actions/WorkspaceRestoreAction.h"
#include "gui/actions/WorkspaceRestorePathAction.h"
#include "gui/actions/WorkspaceValidateAction.h"
#include "gui/notes/SnapshotNotesService.h"
#include "gui/paths/KovraGuiPathService.h"
#include "gui/repository/SqliteGuiManifestStore.h"
#include "gui/repository/WorkspaceSnapshotIndexService.h"
#include "gui/state/AppStateService.h"

namespace kovra::gui {

// What one fuse window is wired with (GuiCompositionRoot::CreateFuseWindowComposition), built
// anew for every window; immutable, equal member by member by identity (see MainViewComposition).
// The window's runner is no member: its actions keep it alive.
struct FuseWindowServices {
  const std::shared_ptr<AppStateService> State;
  const std::shared_ptr<KovraGuiPathService> Paths;
  const std::shared_ptr<WorkspaceSnapshotIndexService> IndexService;
  const std::shared_ptr<SqliteGuiManifestStore> ManifestStore;
  const std::shared_ptr<SnapshotNotesService> SnapshotNotes;

  bool operator==(const FuseWindowServices&) const = default;
};

struct FuseWindowActions {
  const std::shared_ptr<WorkspaceFuseAction> WorkspaceFuse;
  const std::shared_ptr<WorkspaceOpenExtractedSnapshotItemAction> WorkspaceOpenExtracted;
  const std::shared_ptr<WorkspaceRestorePathAction> WorkspaceRestorePath;
  const std::shared_ptr<WorkspaceRestoreAction> WorkspaceRestore;
  const std::shared_ptr<WorkspaceValidateAction> WorkspaceValidate;

  bool operator==(const FuseWindowActions&) const = default;
};

struct FuseWindowComposition {
  const FuseWindowServices Services;
  const FuseWindowActions Actions;

  bool operator==(const FuseWindowComposition&) const = default;
};

}  // namespace kovra::gui
