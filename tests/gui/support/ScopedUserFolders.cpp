#include "gui/support/ScopedUserFolders.h"

#include <cstdlib>
#include <filesystem>

namespace kovra::test {

namespace {

std::optional<std::string> Take(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

ScopedUserFolders::ScopedUserFolders()
    : savedHome_(Take("HOME")), savedData_(Take("XDG_DATA_HOME")),
      savedConfig_(Take("XDG_CONFIG_HOME")) {
  std::filesystem::create_directories(Home());
  ::setenv("HOME", Home().c_str(), 1);
  ::setenv("XDG_DATA_HOME", DataHome().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
}

ScopedUserFolders::~ScopedUserFolders() {
  Restore("HOME", savedHome_);
  Restore("XDG_DATA_HOME", savedData_);
  Restore("XDG_CONFIG_HOME", savedConfig_);
}

}  // namespace kovra::test
