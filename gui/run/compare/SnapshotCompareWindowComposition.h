#pragma once

#include <memory>

#include "gui/run/actions/WorkspaceExtractOutputAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/commands/CommandService.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"

namespace kovra::gui {

// What the text-comparison and compare-export windows are wired with
// (GuiCompositionRoot::CreateSnapshotCompareWindowComposition): their own runner, the two
// actions on it and the index service their snapshot pickers read. Immutable, equal member by member by identity (see MainViewComposition).
struct SnapshotCompareWindowComposition {
  const std::shared_ptr<CommandService> Commands;
  const std::shared_ptr<WorkspaceRestorePathAction> WorkspaceRestorePath;
  const std::shared_ptr<WorkspaceOpenExtractedSnapshotItemAction> WorkspaceOpenExtracted;
  const std::shared_ptr<WorkspaceSnapshotIndexService> IndexService;

  bool operator==(const SnapshotCompareWindowComposition&) const = default;
};

// The diff window's own runner and the index service its snapshot picker reads
// (GuiCompositionRoot::CreateDiffWindowComposition).
struct DiffWindowComposition {
  const std::shared_ptr<CommandService> Commands;
  const std::shared_ptr<WorkspaceSnapshotIndexService> IndexService;

  bool operator==(const DiffWindowComposition&) const = default;
};

}  // namespace kovra::gui
