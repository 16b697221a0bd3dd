#pragma once

#include "gui/autosave/AutosaveGuiSettingsService.h"
#include "gui/autosave/AutosaveLogService.h"
#include "gui/paths/KovraGuiPathService.h"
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
};

}  // namespace kovra::gui
