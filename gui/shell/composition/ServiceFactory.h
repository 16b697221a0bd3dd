#pragma once

#include "gui/windows/activity/GuiActivitySettingsStore.h"
#include "gui/windows/activity/SqliteGuiActivityStore.h"
#include "gui/read/settings/AutosaveGuiSettingsService.h"
#include "gui/run/autosave/AutosaveLogService.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"
#include "gui/read/repository/SqliteGuiRepairStore.h"
#include "gui/read/state/AppStateService.h"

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
