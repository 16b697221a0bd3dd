/*
 * Resolves relative paths from one open root descriptor, opening one folder name at a time without
 * following symbolic links. OpenDirectory walks from the root on each call, while HoldKept starts
 * from the nearest folder still in the cache; both open or make a single level through
 * OpenChildFolder. File and entry operations then act on a leaf name inside the parent's
 * descriptor. Full path texts name things in errors and let Refuse tell repository damage from an
 * unsafe path, and the root itself is not reopened by its path.
 */
#include "core/common/fs/ConfinedDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/OpenBelowRoot.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/SafeFs.h"

namespace kovra {
namespace {

// O_NOFOLLOW guards just the last name of a path, so these flags protect a walk only when each
// openat gets a single name.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The parts a folder cache is split in, each with its own lock: every chunk a store writes finds
// its folder there, and with one lock a first save of the Linux tree takes about a tenth more
// CPU time, most of it system time spent waiting on the lock (bench/linux_tree_builds_bench.sh);
// an extraction neither gains nor loses.
constexpr std::size_t kKeptFolderShards = 16;

std::unique_ptr<HeldFolder::Cache> NewFolderCache() {
  return std::make_unique<HeldFolder::Cache>(DescriptorBudget::kMostKeptFolders,
                                             kKeptFolderShards, &DescriptorBudget::KeptFolders());
}

[[noreturn]] void ThrowConfinedPathUnsafe(std::string_view path, std::string_view reason) {
  throw InvalidOperationError(
      fmt::format("The path '{}' is blocked for safety: {}.", path, reason));
}

ConfinedDirectory::EntryType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return ConfinedDirectory::EntryType::File;
  if (S_ISDIR(mode)) return ConfinedDirectory::EntryType::Directory;
  if (S_ISLNK(mode)) return ConfinedDirectory::EntryType::Symlink;
  return ConfinedDirectory::EntryType::Other;
}

// "a/b/c" gives "a/b" and "a" gives an empty text, which the folder functions take as the root.
std::string ParentOf(std::string_view relativePath) {
  const auto slash = relativePath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(relativePath.substr(0, slash));
}

}  // namespace

// Trailing slashes are dropped so that FullPath can join with exactly one: "/data//" becomes
// "/data", while "/" stays as it is.
ConfinedDirectory::ConfinedDirectory(const std::string& rootPath, LinkMeaning linkMeaning,
                                     FolderKeeping keeping)
    : rootPath_(rootPath), linkMeaning_(linkMeaning) {
  while (rootPath_.size() > 1 && rootPath_.back() == '/') rootPath_.pop_back();
  // Unlike the folders below it, the root is opened without O_NOFOLLOW, so a root path that is
  // itself a link is followed.
  rootFd_ = UniqueFd(::open(rootPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!rootFd_.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", rootPath_);
  if (keeping == FolderKeeping::KeepOpened) folders_ = NewFolderCache();
}

// Takes over an open descriptor, and paths are resolved against that one; rootPath only supplies
// the text of full paths.
ConfinedDirectory::ConfinedDirectory(const std::string& rootPath, UniqueFd rootFd,
                                     LinkMeaning linkMeaning, FolderKeeping keeping)
    : rootPath_(rootPath), rootFd_(std::move(rootFd)), linkMeaning_(linkMeaning) {
  while (rootPath_.size() > 1 && rootPath_.back() == '/') rootPath_.pop_back();
  if (keeping == FolderKeeping::KeepOpened) folders_ = NewFolderCache();
}

std::string ConfinedDirectory::FullPath(std::string_view relativePath) const {
  if (relativePath.empty()) return rootPath_;
  std::string path;
  path.reserve(rootPath_.size() + 1 + relativePath.size());
  // A root of "/" already ends in the separator, so adding it here would turn "etc" into "//etc".
  if (rootPath_ != "/") path += rootPath_;
  path += '/';
  path += relativePath;
  return path;
}

// An empty path gives no segments and stands for the root. The checks cover the whole path before
// a caller opens or creates anything, so a bad name at the end leaves no half-made folders behind.
std::vector<std::string> ConfinedDirectory::SplitChecked(std::string_view relativePath) {
  std::vector<std::string> segments;
  if (relativePath.empty()) return segments;
  // The names go to system calls as C strings, which would end at the NUL and so reach a different
  // entry from the one checked.
  if (relativePath.find('\0') != std::string_view::npos) {
    ThrowConfinedPathUnsafe(relativePath, "it contains a NUL character");
  }
  std::size_t start = 0;
  while (true) {
    const auto slash = relativePath.find('/', start);
    const auto segment = relativePath.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // "/a", "a//b" and "a/" all stop here: after a final slash `start` equals the size, and the
    // next segment is empty.
    if (segment.empty()) ThrowConfinedPathUnsafe(relativePath, "it has an empty name or is rooted");
    if (segment == "." || segment == "..") ThrowConfinedPathUnsafe(relativePath, "it has a '.' or '..' name");
    segments.emplace_back(segment);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// None covers more than a missing entry: a refused path, a link or file where a folder is needed,
// and a denied open or stat all give it too. Callers that need the reason must open the entry
// instead.
ConfinedDirectory::EntryType ConfinedDirectory::TypeOf(std::string_view relativePath) const {
  try {
    const auto segments = SplitChecked(relativePath);
    if (segments.empty()) return EntryType::Directory;
    UniqueFd owned;
    int fd = rootFd_.Get();
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
      UniqueFd next(::openat(fd, segments[i].c_str(), kDirectoryFlags));
      if (!next.IsOpen()) return EntryType::None;
      // The previous folder has to stay open until the openat from it has finished, so it is
      // replaced only now.
      owned = std::move(next);
      fd = owned.Get();
    }
    struct stat info {};
    // The last name is inspected without following it, so a link reports Symlink and not the type
    // of its target.
    if (::fstatat(fd, segments.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return EntryType::None;
    }
    return TypeOfMode(info.st_mode);
  } catch (const InvalidOperationError&) {
    return EntryType::None;
  }
}

// `created` receives only folders this call made itself, parents before children, as paths
// relative to the root. If a later level fails by exception, the ones made earlier are already
// listed, so the caller can still undo them.
UniqueFd ConfinedDirectory::OpenDirectory(std::string_view relativePath, bool createMissing,
                                          std::vector<std::string>* created) const {
  const auto segments = SplitChecked(relativePath);
  if (segments.empty()) {
    // The caller gets a duplicate it can close without closing the root descriptor this object
    // keeps using.
    UniqueFd root(::dup(rootFd_.Get()));
    if (!root.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", rootPath_);
    return root;
  }
  UniqueFd current;
  // A folder made a moment ago is empty, so its child is made before it is opened. For "a/b/c"
  // with only "a" present, "b" costs a failed open, a mkdirat and an open, while "c" needs just
  // the last two.
  bool parentMade = false;
  std::string walked;
  for (const auto& segment : segments) {
    walked = walked.empty() ? segment : walked + "/" + segment;
    const int parent = current.IsOpen() ? current.Get() : rootFd_.Get();
    bool made = false;
    current = OpenChildFolder(parent, segment, walked, createMissing, parentMade, made);
    if (made && created != nullptr) created->push_back(walked);
    parentMade = made;
  }
  return current;
}

// Opens one name inside `parentFd`, and with createMissing makes it if needed. `makeFirst` only
// changes the order of the attempts: true saves the failing open when the folder is probably
// missing, false saves the mkdirat when it probably exists. `walked` is the path for error texts.
UniqueFd ConfinedDirectory::OpenChildFolder(int parentFd, const std::string& name,
                                            std::string_view walked, bool createMissing,
                                            bool makeFirst, bool& made) const {
  made = false;
  const auto make = [&] {
    if (::mkdirat(parentFd, name.c_str(), 0777) == 0) {
      // Set only when this mkdirat made the folder. On EEXIST another thread or process may have
      // been quicker, or a link or file may hold the name; the open that follows decides whether
      // it is usable.
      made = true;
    } else if (errno != EEXIST) {
      FileErrors::ThrowForErrno(errno, "create the folder", FullPath(walked));
    }
  };
  if (createMissing && makeFirst) make();
  UniqueFd folder(::openat(parentFd, name.c_str(), kDirectoryFlags));
  if (!folder.IsOpen() && errno == ENOENT && createMissing && !makeFirst) {
    make();
    folder = UniqueFd(::openat(parentFd, name.c_str(), kDirectoryFlags));
  }
  if (!folder.IsOpen()) {
    // Building the full path below can change errno, so the value is saved first.
    const int error = errno;
    // With O_DIRECTORY and O_NOFOLLOW together a link can be reported as either error, so the two
    // share one message.
    if (error == ELOOP || error == ENOTDIR) {
      Refuse(FullPath(walked), "it is a symbolic link or not a folder");
    }
    FileErrors::ThrowForErrno(error, "open the folder", FullPath(walked));
  }
  return folder;
}

// Without a cache the lease is the sole holder of a freshly walked descriptor; with one, the
// folder may be shared with other holders. Callers use both the same way.
HeldFolder ConfinedDirectory::HoldFolder(std::string_view relativePath, bool createMissing,
                                         std::vector<std::string>* created) const {
  if (!folders_) {
    return HeldFolder(HeldFolder::Cache::Lease::Alone(
                          OpenDirectory(relativePath, createMissing, created)),
                      FullPath(relativePath));
  }
  bool made = false;
  return HeldFolder(HoldKept(relativePath, createMissing, false, created, made),
                    FullPath(relativePath));
}

// For a folder expected to be missing: the last level is made before it is opened, though its
// ancestors are still opened first. A kept folder is returned without any mkdirat, and without a
// cache the order is that of HoldFolder.
HeldFolder ConfinedDirectory::HoldFolderToMake(std::string_view relativePath,
                                               std::vector<std::string>* created) const {
  if (!folders_) return HoldFolder(relativePath, true, created);
  bool made = false;
  return HeldFolder(HoldKept(relativePath, true, true, created, made), FullPath(relativePath));
}

// Looks for the folder in the cache and otherwise calls itself for the parent. With only "a" kept,
// "a/b/c" misses twice, finds "a", then opens "b" and "c" and keeps both. The recursion ends at
// the empty path, the root.
HeldFolder::Cache::Lease ConfinedDirectory::HoldKept(std::string_view relativePath,
                                                     bool createMissing, bool makeFirst,
                                                     std::vector<std::string>* created,
                                                     bool& made) const {
  made = false;
  // A hit comes before SplitChecked, which is sound because the paths kept further down have
  // passed that check. `made` stays false, as this call created nothing.
  if (auto kept = folders_->Find(relativePath)) return std::move(*kept);
  if (relativePath.empty()) {
    UniqueFd root(::dup(rootFd_.Get()));
    if (!root.IsOpen()) FileErrors::ThrowForErrno(errno, "open the folder", rootPath_);
    return folders_->Keep(relativePath, std::move(root));
  }
  const auto segments = SplitChecked(relativePath);
  const auto slash = relativePath.rfind('/');
  const std::string_view parentPath =
      slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
  bool parentMade = false;
  // makeFirst is not passed up: it speaks of the last level only, and the parent usually exists.
  HeldFolder::Cache::Lease parent = HoldKept(parentPath, createMissing, false, created, parentMade);
  UniqueFd folder;
  try {
    folder = OpenChildFolder(parent.Get().Get(), segments.back(), relativePath, createMissing,
                             makeFirst || parentMade, made);
  } catch (const FileNotFoundError&) {
    // Creating in a live folder never finds it missing: the kept parent was removed since it was
    // opened. It is looked for again, once.
    if (!createMissing || !parent.IsKept()) throw;
    // The lease is let go before its folder is forgotten. The removed folder may be higher up than
    // the parent, so the ancestors go as well and the second HoldKept walks down from the root
    // again. A failure in this second attempt reaches the caller.
    parent.Reset();
    ForgetWithAncestors(parentPath);
    parent = HoldKept(parentPath, createMissing, false, created, parentMade);
    folder = OpenChildFolder(parent.Get().Get(), segments.back(), relativePath, createMissing,
                             makeFirst || parentMade, made);
  }
  if (made && created != nullptr) created->emplace_back(relativePath);
  return folders_->Keep(relativePath, std::move(folder));
}

// For "a/b" this drops "a/b", "a" and the root's own entry, skipping any that are not kept. The
// loop tests for the empty path after forgetting, so the root is included.
void ConfinedDirectory::ForgetWithAncestors(std::string_view relativePath) const {
  if (!folders_) return;
  std::string_view path = relativePath;
  for (;;) {
    if (const auto kept = folders_->Find(path)) folders_->Forget(*kept);
    if (path.empty()) return;
    const auto slash = path.rfind('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  }
}

// Checks the whole path, not just its last name, which lets callers cut off the parent with
// ParentOf. The root is refused because it has no name inside a parent here.
std::string ConfinedDirectory::LeafOf(std::string_view relativePath) const {
  auto segments = SplitChecked(relativePath);
  if (segments.empty()) {
    ThrowConfinedPathUnsafe(FullPath(relativePath), "it names the root folder itself");
  }
  return std::move(segments.back());
}

// LeafOf runs first, so a bad path throws before a folder is opened or created. This variant walks
// from the root and does not consult the cache; HoldParent may use a kept folder.
UniqueFd ConfinedDirectory::OpenParent(std::string_view relativePath, bool createMissing,
                                       std::string& leafName,
                                       std::vector<std::string>* created) const {
  leafName = LeafOf(relativePath);
  return OpenDirectory(ParentOf(relativePath), createMissing, created);
}

HeldFolder ConfinedDirectory::HoldParent(std::string_view relativePath, bool createMissing,
                                         std::string& leafName,
                                         std::vector<std::string>* created) const {
  leafName = LeafOf(relativePath);
  return HoldFolder(ParentOf(relativePath), createMissing, created);
}

UniqueFd ConfinedDirectory::OpenFileForRead(std::string_view relativePath,
                                            std::uint64_t* size) const {
  std::string leaf;
  const HeldFolder parent = HoldParent(relativePath, false, leaf);
  return OpenFileForReadIn(parent.Fd(), leaf, FullPath(relativePath), size);
}

UniqueFd ConfinedDirectory::OpenFileForReadIn(int folderFd, const std::string& leafName,
                                              std::string_view fullPath,
                                              std::uint64_t* size) const {
  int opened = -1;
  do {
    // Without O_NONBLOCK, opening a named pipe could wait for a writer and never reach the
    // regular-file check. O_NOCTTY keeps a terminal device from becoming the process's controlling
    // terminal.
    opened = ::openat(folderFd, leafName.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int error = errno;
    if (error == ELOOP) Refuse(fullPath, "it is a symbolic link, not a file");
    FileErrors::ThrowForErrno(error, "open", fullPath);
  }
  return CheckedRegularFile(UniqueFd(opened), fullPath, size);
}

// No result means only that this way did not work: the call is unavailable, the path is the root
// or the open failed for whatever reason. The caller can then use OpenFileForRead, which finds the
// exact error. An unsafe path or something other than a regular file still throws.
std::optional<UniqueFd> ConfinedDirectory::TryOpenFileForReadInOneCall(
    std::string_view relativePath, std::uint64_t* size) const {
  if (!OpenBelowRoot::Available()) return std::nullopt;
  const auto segments = SplitChecked(relativePath);
  if (segments.empty()) return std::nullopt;
  const std::string path(relativePath);
  const int opened = OpenBelowRoot::Open(rootFd_.Get(), path.c_str(),
                                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (opened < 0) return std::nullopt;
  return CheckedRegularFile(UniqueFd(opened), FullPath(relativePath), size);
}

// Type and size are read from the open descriptor, so they belong to the file the caller will read
// even if its name is given to another entry meanwhile. `size` is written only after the type is
// accepted.
UniqueFd ConfinedDirectory::CheckedRegularFile(UniqueFd file, std::string_view fullPath,
                                               std::uint64_t* size) const {
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) {
    FileErrors::ThrowForErrno(errno, "inspect", fullPath);
  }
  if (!S_ISREG(info.st_mode)) Refuse(fullPath, "it is not a regular file");
  if (size != nullptr) *size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

// False means the name is taken, by a folder or by anything else, so it does not prove that a
// folder exists. The parent must already be there; a missing one throws.
bool ConfinedDirectory::TryCreateDirectory(std::string_view relativePath) const {
  std::string leaf;
  const HeldFolder parent = HoldParent(relativePath, false, leaf);
  if (::mkdirat(parent.Fd(), leaf.c_str(), 0777) == 0) return true;
  if (errno == EEXIST) return false;
  FileErrors::ThrowForErrno(errno, "create the folder", FullPath(relativePath));
}

// `target` is stored as given, without being resolved or checked; only the place of the link
// itself is confined.
void ConfinedDirectory::CreateSymlink(std::string_view relativePath,
                                      const std::string& target) const {
  std::string leaf;
  const HeldFolder parent = HoldParent(relativePath, false, leaf);
  if (::symlinkat(target.c_str(), parent.Fd(), leaf.c_str()) == 0) return;
  const int error = errno;
  if (error == EEXIST) {
    throw IoError(fmt::format("Cannot create symlink because the path already exists: '{}'",
                              FullPath(relativePath)));
  }
  FileErrors::ThrowForErrno(error, "create the symbolic link", FullPath(relativePath));
}

void ConfinedDirectory::RenameNoReplace(std::string_view from, std::string_view to) const {
  std::string fromLeaf;
  std::string toLeaf;
  const UniqueFd fromParent = OpenParent(from, false, fromLeaf);
  const UniqueFd toParent = OpenParent(to, false, toLeaf);
  RenameNoReplaceIn(fromParent.Get(), fromLeaf, from, toParent.Get(), toLeaf, to);
}

void ConfinedDirectory::RenameNoReplaceIn(int fromFolderFd, const std::string& fromLeaf,
                                          std::string_view from, int toFolderFd,
                                          const std::string& toLeaf, std::string_view to) const {
  // RENAME_NOREPLACE makes the existence test and the move one step, so an entry that appears at
  // the destination just before is not overwritten. `from` and `to` serve only the error texts.
  if (::renameat2(fromFolderFd, fromLeaf.c_str(), toFolderFd, toLeaf.c_str(), RENAME_NOREPLACE) ==
      0) {
    return;
  }
  const int error = errno;
  if (error == EEXIST) {
    throw IoError(fmt::format("Cannot move '{}' to '{}' because the destination already exists.",
                              FullPath(from), FullPath(to)));
  }
  FileErrors::ThrowForErrno(error, "move the entry", FullPath(from));
}

bool ConfinedDirectory::TryRemoveNonDirectory(std::string_view relativePath) const noexcept {
  try {
    std::string leaf;
    const UniqueFd parent = OpenParent(relativePath, false, leaf);
    // Without AT_REMOVEDIR a folder is refused (EISDIR), and a link is removed, not followed.
    return ::unlinkat(parent.Get(), leaf.c_str(), 0) == 0;
  } catch (...) {
    return false;
  }
}

// A folder that still has entries is left alone and gives false, as does a refused path or a
// missing parent. OpenParent walks afresh, so a kept descriptor of a folder removed since plays no
// part.
bool ConfinedDirectory::TryRemoveEmptyDirectory(std::string_view relativePath) const noexcept {
  try {
    std::string leaf;
    const UniqueFd parent = OpenParent(relativePath, false, leaf);
    return ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) == 0;
  } catch (...) {
    return false;
  }
}

// Best effort: neither a missing parent nor a refused path is reported, so a caller that must know
// the outcome has to look again, for instance with TypeOf.
void ConfinedDirectory::DeleteTree(std::string_view relativePath) const noexcept {
  try {
    std::string leaf;
    const UniqueFd parent = OpenParent(relativePath, false, leaf);
    SafeFs::DeleteTreeNoFollowSymlinkAt(parent.Get(), leaf);
  } catch (...) {
  }
}

// Ends in an exception in either case, and callers such as CheckedRegularFile rely on it by simply
// going on after the call.
void ConfinedDirectory::Refuse(std::string_view fullPath, std::string_view reason) const {
  // Below a repository folder nothing is the user's choice: a link there is damage, whoever walks.
  if (linkMeaning_ == LinkMeaning::Damage || RepositoryFolders::Locate(fullPath)) {
    RepositoryFolders::ThrowDamage(fullPath, reason);
  }
  ThrowConfinedPathUnsafe(fullPath, reason);
}

}  // namespace kovra
