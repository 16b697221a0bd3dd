#include "core/common/fs/FolderProbe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "core/common/KovraErrors.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {
namespace {

// The entry at `path` examined without following a link there: nothing when it or a folder on
// the way is missing or cannot be searched.
std::optional<mode_t> ModeOf(const std::string& path, bool followLink) {
  std::optional<RepositoryFolders::Reached> at;
  try {
    at.emplace(RepositoryFolders::Reach(path));
  } catch (const InvalidDataError&) {
    throw;
  } catch (...) {
    return std::nullopt;
  }
  const bool belowRepository = at->FolderFd().IsOpen();
  struct stat info {};
  const int flags = followLink && !belowRepository ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(at->Folder(), at->Name(), &info, flags) != 0) return std::nullopt;
  if (followLink && belowRepository && S_ISLNK(info.st_mode)) {
    RepositoryFolders::ThrowDamage(path, "it is a symbolic link, not a folder");
  }
  return info.st_mode;
}

}  // namespace

bool FolderProbe::IsDirectory(const std::string& path) {
  const auto mode = ModeOf(path, true);
  return mode && S_ISDIR(*mode);
}

bool FolderProbe::IsRealDirectory(const std::string& path) {
  const auto mode = ModeOf(path, false);
  return mode && S_ISDIR(*mode);
}

bool FolderProbe::HasFolder(const std::string& path) {
  const auto mode = ModeOf(path, false);
  if (!mode) return false;
  if (S_ISDIR(*mode)) return true;
  if (!RepositoryFolders::Locate(path)) return false;
  RepositoryFolders::ThrowDamage(path, S_ISLNK(*mode) ? "it is a symbolic link, not a folder"
                                                      : "it is not a folder");
}

}  // namespace kovra
