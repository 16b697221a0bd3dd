#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/fs/UniqueFd.h"

namespace kovra {

// How kovra reaches a path below a repository folder (a folder named ".kovra"): from that
// folder's descriptor, one component at a time, without following a link. Everything below the
// repository folder is kovra's own (its stores, snapshot folders, scratch space, databases and
// settings), so a link there, or anything but a folder where a folder must be, is damage: a
// RepositoryDamageError (an InvalidDataError) naming the path, never followed, so nothing outside
// is read or written through it. The repository folder itself, and every folder above it, is
// the user's choice and is opened as given; so is any path outside a repository, exactly as a
// plain system call would.
//
// The primitives that take paths (DurableFiles, SmallTextFile, SafeFs, FolderProbe, UniqueDir,
// ConfinedStore, SqliteConnection) reach their paths through here, so their callers keep passing
// the full paths KovraPaths gives them. Stateless; any thread.
class RepositoryFolders {
 public:
  // A path below a repository folder: that folder (the path up to the first component named
  // ".kovra") and the "/"-separated rest below it (never empty).
  struct Location {
    std::string Root;
    std::string Relative;
  };

  // An entry named for the *at() system calls: the descriptor of the folder holding it and its
  // name there. For a path outside a repository the folder is AT_FDCWD and the name the path
  // itself, so the calls behave exactly as their plain forms.
  class Reached {
   public:
    int Folder() const noexcept;
    const char* Name() const noexcept { return name_.c_str(); }
    // The folder's own descriptor below a repository; not open outside one.
    const UniqueFd& FolderFd() const noexcept { return folder_; }
    // Hands the folder's descriptor to a caller that keeps it beyond this object.
    UniqueFd TakeFolder() noexcept { return std::move(folder_); }

   private:
    friend class RepositoryFolders;
    UniqueFd folder_;
    std::string name_;
  };

  // The repository folder's name. A workspace's repository is the entry of this name in the
  // workspace's root folder; an entry of this name deeper down is the user's data like any other
  // (a walk of the workspace enters it, a restore writes it), and when it holds a repository, that
  // is the repository of the folder holding it.
  static constexpr std::string_view kFolderName = ".kovra";
  // Whether the entry `name` of the workspace folder `parentRelative` ("" for the root, "/"-
  // separated) is the workspace's repository folder.
  static bool IsRepositoryFolder(std::string_view parentRelative, std::string_view name) noexcept {
    return parentRelative.empty() && name == kFolderName;
  }
  // Whether the workspace-relative path `relative` is the repository folder or lies in it.
  static bool IsInRepositoryFolder(std::string_view relative) noexcept {
    return IsRepositoryFolder({}, relative.substr(0, relative.find('/')));
  }

  // Where the full path `path` lies in a repository: below its first component named kFolderName,
  // the repository folder of the folder above it. Nothing for a path outside any, or for the
  // repository folder itself.
  static std::optional<Location> Locate(std::string_view path);

  // Opens the folder `path`. With `createMissing` the missing folders are made first (the
  // repository folder and those above it as given), their full paths appended to `created`,
  // outermost first, when it is set. FileNotFoundError when it or a folder on the way is missing;
  // InvalidDataError as described above; other FileErrors types naming the path.
  static UniqueFd OpenFolder(const std::string& path, bool createMissing = false,
                             std::vector<std::string>* created = nullptr);
  // OpenFolder for callers to whom a missing or unreadable folder is an empty one: a closed
  // descriptor then. Damage still throws RepositoryDamageError.
  static UniqueFd TryOpenFolder(const std::string& path);
  // The folder holding `path` opened as by OpenFolder, and its last name. Throws as OpenFolder.
  static Reached Reach(const std::string& path, bool createMissingFolders = false);
  // Reach for callers that never throw: nothing when the folder cannot be reached (missing, or a
  // link on the way), errno telling why.
  static std::optional<Reached> TryReach(const std::string& path) noexcept;

  // The names of the folders in the folder `path` (opened as by OpenFolder), in listing order;
  // files and special files there are passed over. Below a repository a link among them is
  // damage (RepositoryDamageError naming it). FileNotFoundError when `path` is missing; other
  // FileErrors types when it cannot be listed.
  static std::vector<std::string> ListFolders(const std::string& path);

  // The RepositoryDamageError for `path` below a repository folder: `reason` says what stands
  // there ("it is a symbolic link, not a folder").
  [[noreturn]] static void ThrowDamage(std::string_view path, std::string_view reason);
};

}  // namespace kovra
