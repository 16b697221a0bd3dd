#pragma once

#include <string>
#include <string_view>

#include "gui/read/settings/AutosaveGuiSettings.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

// Loads and saves one workspace's autosave preferences in <workspace>/.kovra/autosave_setting.json
// (formerly .kovra/gui.json, which Load moves to the new name and Save removes). Keeps a reference
// to the path service, which must outlive it. No state between calls; UI thread in practice (no
// locking); the file operations run on the caller's thread.
class AutosaveGuiSettingsService {
 public:
  explicit AutosaveGuiSettingsService(const KovraGuiPathService& paths);

  // The stored settings, normalised; the defaults for a folder without .kovra or a missing,
  // unreadable or malformed file. Never throws.
  AutosaveGuiSettings Load(std::string_view workspace) const;
  // Writes the normalised settings (none: the defaults) when the folder has .kovra; the file is
  // replaced in one rename, so it always holds the old settings or the new ones. File-system
  // failures throw the typed errors of core/common and leave the old file in place.
  void Save(std::string_view workspace, const AutosaveGuiSettings* settings) const;
  // The whole text Save writes for `settings` (normalised first).
  static std::string Serialize(const AutosaveGuiSettings& settings);
  // True when `workspace` is not blank and <workspace>/.kovra is a directory.
  static bool WorkspaceLooksInitialized(std::string_view workspace);

 private:
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
