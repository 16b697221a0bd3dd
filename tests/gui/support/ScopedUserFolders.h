#pragma once

#include <optional>
#include <string>

#include "support/TempDir.h"

namespace kovra::test {

// Points HOME, XDG_DATA_HOME and XDG_CONFIG_HOME at folders inside a fresh temporary folder for
// its lifetime and restores the previous values afterwards, so a test never reads or writes the
// real per-user files.
class ScopedUserFolders {
 public:
  ScopedUserFolders();
  ~ScopedUserFolders();
  ScopedUserFolders(const ScopedUserFolders&) = delete;
  ScopedUserFolders& operator=(const ScopedUserFolders&) = delete;

  std::string DataHome() const { return (root_ / "data").string(); }
  std::string ConfigHome() const { return (root_ / "config").string(); }
  std::string Home() const { return (root_ / "home").string(); }

 private:
  TempDir root_;
  std::optional<std::string> savedHome_;
  std::optional<std::string> savedData_;
  std::optional<std::string> savedConfig_;
};

}  // namespace kovra::test
