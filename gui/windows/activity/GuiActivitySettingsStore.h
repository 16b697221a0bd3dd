#pragma once

#include <string>
#include <string_view>

#include "gui/windows/activity/GuiActivityReadState.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

// Reads .kovra/activity/settings.json, and is the desktop program's one writer of it: SetEnabled
// changes the "enabled" switch and keeps every other property (unknown ones included, in their
// order), or writes the full default file when there is none. A change replaces the file
// atomically, so a kovra run reading it at the same time sees the old or the new file; a failed
// change leaves the old file as it was. Keeps a reference to the path service, which must outlive
// it. Stateless; any thread.
class GuiActivitySettingsStore {
 public:
  explicit GuiActivitySettingsStore(const KovraGuiPathService& paths) : paths_(paths) {}

  // Never throws for the workspace's state: every problem is a state with a message.
  GuiActivitySettingsLoadResult Load(std::string_view workspace) const;
  GuiActivitySettingsUpdateResult SetEnabled(std::string_view workspace, bool enabled) const;

  // `text` with the first "enabled" property set to `enabled` (later ones dropped; appended last
  // when there is none), written as indented JSON with a final line feed. Throws
  // InvalidDataError "settings.json could not be parsed." for blank or broken text and
  // "settings.json root must be an object." for another root.
  static std::string UpdateEnabledInExistingJson(std::string_view text, bool enabled);

 private:
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
