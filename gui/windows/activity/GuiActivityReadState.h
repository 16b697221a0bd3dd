#pragma once

#include <optional>
#include <string>

#include "gui/windows/activity/GuiActivitySettings.h"

namespace kovra::gui {

// How far a read of the activity files got; the activity window shows each as its own text.
enum class GuiActivityReadState {
  Ready = 0,
  NoWorkspace = 1,
  NoData = 2,
  NoDatabase = 3,
  Unsupported = 4,
  Busy = 5,
  SettingsBroken = 6,
  ReadError = 7,
};

struct GuiActivitySettingsLoadResult {
  std::string SettingsPath;
  std::optional<std::string> Message;
  GuiActivityReadState State = GuiActivityReadState::Ready;
  GuiActivitySettings Settings;
};

struct GuiActivitySettingsUpdateResult {
  std::string SettingsPath;
  std::optional<std::string> Message;
  GuiActivityReadState State = GuiActivityReadState::Ready;
  bool Succeeded = false;
  GuiActivitySettings Settings;
};

}  // namespace kovra::gui
