#include "gui/common/UserDataFolders.h"

#include <unistd.h>

#include <cstdlib>

#include "core/common/AsciiText.h"
#include "core/common/fs/DurableFiles.h"

namespace kovra::gui {

namespace {

// XDG_* is honoured only as an absolute path, as the base-directory rules require; otherwise the
// home-relative default applies.
std::string FromXdg(const char* variable, const char* homeRelative) {
  const char* xdg = std::getenv(variable);
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home == nullptr || AsciiText::IsBlank(home)) return {};
  return UserDataFolders::Join(home, homeRelative);
}

}  // namespace

std::string UserDataFolders::LocalData() { return FromXdg("XDG_DATA_HOME", ".local/share"); }

std::string UserDataFolders::Config() { return FromXdg("XDG_CONFIG_HOME", ".config"); }

std::string UserDataFolders::ExecutableFolder() {
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(length));
  return DurableFiles::ParentOf(buffer);
}

std::string UserDataFolders::Join(const std::string& folder, const std::string& relative) {
  if (!folder.empty() && folder.back() == '/') return folder + relative;
  return folder + "/" + relative;
}

}  // namespace kovra::gui
