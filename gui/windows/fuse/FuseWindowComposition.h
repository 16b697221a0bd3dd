#pragma once

#include <memory>

#include "gui/run/actions/WorkspaceExtractOutputAction.h"
#include "gui/run/actions/WorkspaceFuseAction.h"
#include "gui/run/actions/WorkspaceRestoreAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/actions/WorkspaceValidateAction.h"
#include "gui/read/notes/SnapshotNotesService.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"
#include "gui/read/state/AppStateService.h"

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
