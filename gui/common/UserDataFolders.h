#pragma once

#include <string>

namespace kovra::gui {

// The per-user folders the desktop program keeps its own files in (settings, recents, logs, crash
// reports), read from the environment on every call so tests can move them. An empty result
// means the platform names no such folder; each caller applies its own documented fallback.
// Stateless; any thread.
class UserDataFolders {
 public:
  // $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty when neither.
  static std::string LocalData();
  // $XDG_CONFIG_HOME when it is an absolute path, else $HOME/.config; empty when neither.
  static std::string Config();
  // The folder holding the running executable (from /proc/self/exe); empty when unreadable.
  static std::string ExecutableFolder();
  // `folder` + "/" + `relative`, without doubling a trailing "/".
  static std::string Join(const std::string& folder, const std::string& relative);
};

}  // namespace kovra::gui
