#pragma once

#include <memory>

#include "gui/run/actions/WorkspaceExtractOutputAction.h"
#include "gui/run/actions/WorkspaceRestorePathAction.h"
#include "gui/run/commands/CommandService.h"

namespace kovra::gui {

// What the text-comparison and compare-export windows are wired with
// (GuiCompositionRoot::CreateSnapshotCompareWindowComposition): their own runner and the two
// actions on it. Immutable, equal member by member by identity (see MainViewComposition).
struct SnapshotCompareWindowComposition {
  const std::shared_ptr<CommandService> Commands;
  const std::shared_ptr<WorkspaceRestorePathAction> WorkspaceRestorePath;
  const std::shared_ptr<WorkspaceOpenExtractedSnapshotItemAction> WorkspaceOpenExtracted;

  bool operator==(const SnapshotCompareWindowComposition&) const = default;
};

// The diff window's own runner; the window builds this record itself
// (GuiCompositionRoot::CreateDiffWindowComposition).
struct DiffWindowComposition {
  const std::shared_ptr<CommandService> Commands;

  bool operator==(const DiffWindowComposition&) const = default;
};

}  // namespace kovra::gui
