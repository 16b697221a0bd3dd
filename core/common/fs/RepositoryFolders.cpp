#include "core/common/fs/RepositoryFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
int RepositoryFolders::Reached::Folder() const noexcept {
  return folder_.IsOpen() ? folder_.Get() : AT_FDCWD;
}

std::optional<RepositoryFolders::Location> RepositoryFolders::Locate(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (path.substr(start, end - start) == kFolderName) {
      std::string_view rest = end < path.size() ? path.substr(end + 1) : std::string_view();
      while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
      if (rest.empty()) return std::nullopt;
      return Location{std::string(path.substr(0, end)), std::string(rest)};
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::nullopt;
}

UniqueFd RepositoryFolders::OpenFolder(const std::string& path, bool createMissing,
                                       std::vector<std::string>* created) {
  const auto note = [created](std::vector<std::string> made) {
    if (created == nullptr) return;
    for (std::string& folder : made) created->push_back(std::move(folder));
  };
  const auto location = Locate(path);
  if (!location) {
    if (createMissing) note(DurableFiles::EnsureDirectories(path));
    UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", path);
    return folder;
  }
  if (createMissing) note(DurableFiles::EnsureDirectories(location->Root));
  const ConfinedDirectory root(location->Root, ConfinedDirectory::LinkMeaning::Damage);
  std::vector<std::string> made;
  UniqueFd folder = root.OpenDirectory(location->Relative, createMissing, &made);
  for (std::string& relative : made) relative = root.FullPath(relative);
  note(std::move(made));
  return folder;
}

UniqueFd RepositoryFolders::TryOpenFolder(const std::string& path) {
  try {
    return OpenFolder(path);
  } catch (const RepositoryDamageError&) {
    throw;
  } catch (const std::exception&) {
    return UniqueFd();
  }
}

RepositoryFolders::Reached RepositoryFolders::Reach(const std::string& path,
                                                    bool createMissingFolders) {
  Reached reached;
  const auto location = Locate(path);
  if (!location) {
    reached.name_ = path;
    return reached;
  }
  const std::vector<std::string> segments = ConfinedDirectory::SplitChecked(location->Relative);
  reached.name_ = segments.back();
  const std::string& relative = location->Relative;
  const std::string folder =
      segments.size() == 1
          ? location->Root
          : location->Root + "/" + relative.substr(0, relative.size() - reached.name_.size() - 1);
  reached.folder_ = OpenFolder(folder, createMissingFolders);
  return reached;
}

std::optional<RepositoryFolders::Reached> RepositoryFolders::TryReach(
    const std::string& path) noexcept {
  try {
    return Reach(path);
  } catch (const InvalidDataError&) {
    errno = ELOOP;
  } catch (const FileNotFoundError&) {
    errno = ENOENT;
  } catch (const DirectoryNotFoundError&) {
    errno = ENOTDIR;
  } catch (const AccessDeniedError&) {
    errno = EACCES;
  } catch (...) {
    errno = EIO;
  }
  return std::nullopt;
}

std::vector<std::string> RepositoryFolders::ListFolders(const std::string& path) {
  const bool belowRepository = Locate(path).has_value();
  UniqueDir listing = UniqueDir::FromFd(OpenFolder(path).Release());
  if (!listing.IsOpen()) FileErrors::ThrowForErrno(errno, "list the folder", path);
  std::vector<std::string> names;
  while (const dirent* entry = listing.Next()) {
    struct stat info {};
    if (::fstatat(listing.Fd(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode) && belowRepository) {
      ThrowDamage(path + "/" + entry->d_name, "it is a symbolic link, not a folder");
    }
    if (S_ISDIR(info.st_mode)) names.emplace_back(entry->d_name);
  }
  if (listing.Error() != 0) FileErrors::ThrowForErrno(listing.Error(), "list the folder", path);
  return names;
}

void RepositoryFolders::ThrowDamage(std::string_view path, std::string_view reason) {
  throw RepositoryDamageError(fmt::format(
      "The repository is damaged at '{}': {}. kovra never follows links or reads special files "
      "there; remove the entry or restore it from a copy.",
      path, reason));
}

}  // namespace kovra
