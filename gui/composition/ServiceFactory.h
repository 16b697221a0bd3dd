#pragma once

#include "gui/activity/GuiActivitySettingsStore.h"
#include "gui/activity/SqliteGuiActivityStore.h"
#include "gui/autosave/AutosaveGuiSettingsService.h"
#include "gui/autosave/AutosaveLogService.h"
#include "gui/paths/KovraGuiPathService.h"
#include "gui/repository/SqliteGuiManifestStore.h"
#include "gui/repository/SqliteGuiRepairStore.h"
#include "gui/state/AppStateService.h"

namespace kovra::gui {

// The process-wide services every window shares, each created on first use and then the same
// object until the process ends (never destroyed, so no window can outlive one). UI thread only:
// the first use takes no lock.
class ServiceFactory {
 public:
  static AppStateService& State();
  static KovraGuiPathService& Paths();
  static AutosaveGuiSettingsService& AutosaveSettings();
  static AutosaveLogService& AutosaveLog();
  // The repository readers, all on Paths().
  static SqliteGuiManifestStore& ManifestStore();
  static SqliteGuiRepairStore& RepairStore();
  static GuiActivitySettingsStore& ActivitySettingsStore();
  static SqliteGuiActivityStore& ActivityStore();
};

}  // namespace kovra::gui
