#pragma once

#include <memory>

#include "gui/run/actions/WorkspaceActivityAction.h"
#include "gui/windows/activity/GuiActivitySettingsStore.h"
#include "gui/windows/activity/SqliteGuiActivityStore.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

// What one activity window is wired with (GuiCompositionRoot::CreateActivityWindowComposition),
// built anew for every window; immutable, equal member by member by identity (see
// MainViewComposition). The action keeps the window's runner alive.
struct ActivityWindowServices {
  const std::shared_ptr<KovraGuiPathService> Paths;
  const std::shared_ptr<SqliteGuiActivityStore> ActivityStore;
  const std::shared_ptr<GuiActivitySettingsStore> ActivitySettingsStore;

  bool operator==(const ActivityWindowServices&) const = default;
};

struct ActivityWindowActions {
  const std::shared_ptr<WorkspaceActivityAction> WorkspaceActivity;

  bool operator==(const ActivityWindowActions&) const = default;
};

struct ActivityWindowComposition {
  const ActivityWindowServices Services;
  const ActivityWindowActions Actions;

  bool operator==(const ActivityWindowComposition&) const = default;
};

}  // namespace kovra::gui
