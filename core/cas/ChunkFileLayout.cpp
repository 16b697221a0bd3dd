#include "core/cas/ChunkFileLayout.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {
namespace {

constexpr std::string_view kChunkFileEnding = ".zst";
constexpr std::string_view kTreeFileEnding = ".ktree.zst";
constexpr std::string_view kShardFileEnding = ".kshard";
constexpr std::string_view kStagingMark = ".tmp_";
constexpr std::string_view kDottedStagingMark = ".tmp.";

ChunkFileLayout::Entry::Kind KindOfListed(int folderFd, const dirent& entry) {
  using Kind = ChunkFileLayout::Entry::Kind;
  unsigned char type = entry.d_type;
  if (type == DT_UNKNOWN) {
    struct stat st {};
    if (::fstatat(folderFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Kind::Other;
    if (S_ISDIR(st.st_mode)) return Kind::Other;
    return S_ISREG(st.st_mode) ? Kind::RegularFile : S_ISLNK(st.st_mode) ? Kind::Link : Kind::Other;
  }
  return type == DT_REG ? Kind::RegularFile : type == DT_LNK ? Kind::Link : Kind::Other;
}

std::string StagingPathWithMark(std::string_view finalPath, std::string_view mark) {
  std::string path(finalPath);
  path.append(mark);
  path.append(KovraUuid::NewGuidHex());
  return path;
}

bool IsRealFolder(int folderFd, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat st {};
  return ::fstatat(folderFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ChunkFileLayout::Entry::Path() const { return KovraPaths::Combine(Folder, Name); }

ChunkFileLayout::ChunkFileLayout(std::string root, std::string_view ending)
    : root_(std::move(root)), ending_(ending) {}

ChunkFileLayout ChunkFileLayout::ForChunks(std::string casRoot) {
  return ChunkFileLayout(std::move(casRoot), kChunkFileEnding);
}

ChunkFileLayout ChunkFileLayout::ForTrees(std::string treeRoot) {
  return ChunkFileLayout(std::move(treeRoot), kTreeFileEnding);
}

ChunkFileLayout ChunkFileLayout::ForShards(std::string shardRoot) {
  return ChunkFileLayout(std::move(shardRoot), kShardFileEnding);
}

std::optional<std::string> ChunkFileLayout::TryPathOf(std::string_view id) const {
  if (AsciiText::IsBlank(root_) || AsciiText::IsBlank(id) || id.size() < 4) return std::nullopt;
  return PathOf(id);
}

std::string ChunkFileLayout::PathOf(std::string_view id) const {
  if (id.size() < 4) return FlatPathIn(root_, id);
  std::string folder = KovraPaths::Combine(root_, FirstFolderOf(id));
  folder.push_back('/');
  folder.append(SecondFolderOf(id));
  return FlatPathIn(folder, id);
}

std::string ChunkFileLayout::FileNameOf(std::string_view id) const {
  std::string name(id);
  name.append(ending_);
  return name;
}

std::string ChunkFileLayout::FlatPathIn(std::string_view folder, std::string_view id) const {
  return KovraPaths::Combine(folder, FileNameOf(id));
}

std::optional<std::string> ChunkFileLayout::TryIdOf(std::string_view name) const {
  if (name.size() <= ending_.size() || !name.ends_with(ending_)) return std::nullopt;
  const std::string_view id = name.substr(0, name.size() - ending_.size());
  if (AsciiText::IsBlank(id)) return std::nullopt;
  return std::string(id);
}

std::string ChunkFileLayout::StagingPathFor(std::string_view finalPath) {
  return StagingPathWithMark(finalPath, kStagingMark);
}

std::string ChunkFileLayout::DottedStagingPathFor(std::string_view finalPath) {
  return StagingPathWithMark(finalPath, kDottedStagingMark);
}

bool ChunkFileLayout::IsStagingName(std::string_view name) {
  return name.find(kStagingMark) != std::string_view::npos ||
         name.find(kDottedStagingMark) != std::string_view::npos;
}

Generator<ChunkFileLayout::Entry> ChunkFileLayout::EnumerateFiles(UnreadableFolder unreadable,
                                                                  std::stop_token stop) const {
  if (AsciiText::IsBlank(root_)) co_return;
  UniqueFd rootFolder = RepositoryFolders::TryOpenFolder(root_);
  if (!rootFolder.IsOpen()) co_return;
  const ConfinedDirectory root(root_, std::move(rootFolder),
                               ConfinedDirectory::LinkMeaning::Damage);
  // Relative paths of the folders still to list; a store holds tens of thousands of fan-out
  // folders, so they wait as names, not as open descriptors.
  std::vector<std::string> pending{std::string()};
  while (!pending.empty()) {
    ThrowIfCancellationRequested(stop);
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    const std::string folderPath = root.FullPath(relative);
    UniqueDir listing;
    try {
      UniqueFd folder = root.OpenDirectory(relative, false);
      listing = UniqueDir::FromFd(::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0));
    } catch (const std::exception&) {
      if (unreadable == UnreadableFolder::Skip) continue;
      throw;
    }
    if (!listing.IsOpen()) {
      if (unreadable == UnreadableFolder::Skip) continue;
      FileErrors::ThrowForErrno(errno, "list the store folder", folderPath);
    }
    std::vector<Entry> files;
    for (;;) {
      const dirent* listed = listing.Next();
      if (listed == nullptr) {
        if (listing.Error() != 0 && unreadable == UnreadableFolder::Fail) {
          FileErrors::ThrowForErrno(listing.Error(), "list the store folder", folderPath);
        }
        break;
      }
      if (IsRealFolder(listing.Fd(), *listed)) {
        pending.push_back(relative.empty() ? std::string(listed->d_name)
                                           : relative + "/" + listed->d_name);
        continue;
      }
      files.push_back({folderPath, listed->d_name, KindOfListed(listing.Fd(), *listed)});
    }
    listing.Reset();
    for (Entry& file : files) co_yield std::move(file);
  }
}

}  // namespace kovra
