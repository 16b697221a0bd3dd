#include "core/cas/ChunkFilePresenceProbe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include <fmt/format.h>

#include "core/cas/ChunkIdText.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/DescriptorBudget.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {
namespace {

constexpr int kUnknownFolder = -2;
constexpr int kAbsentFolder = -1;
constexpr std::uint8_t kUnknownKind = 0;
constexpr std::uint8_t kRealFolder = 1;
constexpr std::uint8_t kNotAFolder = 2;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// 0-9, A-F, a-f as 0 to 21; the id is known to be hexadecimal.
std::size_t ProbeDigitIndex(char c) {
  if (c <= '9') return static_cast<std::size_t>(c - '0');
  if (c <= 'F') return static_cast<std::size_t>(c - 'A' + 10);
  return static_cast<std::size_t>(c - 'a' + 16);
}

}  // namespace

ChunkFilePresenceProbe::ChunkFilePresenceProbe(const std::string& casRoot,
                                               std::size_t maxRemembered)
    : layout_(ChunkFileLayout::ForChunks(casRoot)),
      root_(RepositoryFolders::TryOpenFolder(casRoot)),
      maxPerShard_(maxRemembered / kShards),
      maxKept_(std::min<std::size_t>(DescriptorBudget::ChunkPresenceFolders(), kFirstLevelSlots)),
      secondLevel_(new std::atomic<std::uint8_t>[kSecondLevelSlots]) {
  for (auto& slot : firstLevel_) slot.store(kUnknownFolder, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kSecondLevelSlots; ++i) {
    secondLevel_[i].store(kUnknownKind, std::memory_order_relaxed);
  }
}

ChunkFilePresenceProbe::~ChunkFilePresenceProbe() {
  for (auto& slot : firstLevel_) {
    const int fd = slot.load(std::memory_order_relaxed);
    if (fd >= 0) ::close(fd);
  }
}

bool ChunkFilePresenceProbe::IsPresent(std::string_view chunkId) {
  if (!ChunkIdText::IsWellFormed(chunkId) || !root_.IsOpen()) return false;
  // A probe that remembers nothing (its owner remembers) takes no shard's lock.
  if (maxPerShard_ > 0 && IsRemembered(chunkId)) return true;
  const std::size_t first = ProbeDigitIndex(chunkId[0]) * kDigitKinds + ProbeDigitIndex(chunkId[1]);
  const std::size_t second = ProbeDigitIndex(chunkId[2]) * kDigitKinds + ProbeDigitIndex(chunkId[3]);
  const std::string_view secondFolder = ChunkFileLayout::SecondFolderOf(chunkId);
  UniqueFd transient;
  const int folder = FirstLevelFolder(first, ChunkFileLayout::FirstFolderOf(chunkId), transient);
  if (folder < 0 ||
      !IsRealSecondLevelFolder(folder, first * kFirstLevelSlots + second, secondFolder)) {
    return false;
  }
  std::string name(secondFolder);
  name.append("/").append(layout_.FileNameOf(chunkId));
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return false;
  }
  if (maxPerShard_ > 0) Remember(chunkId);
  return true;
}

int ChunkFilePresenceProbe::FirstLevelFolder(std::size_t slot, std::string_view name,
                                             UniqueFd& transient) {
  std::atomic<int>& entry = firstLevel_[slot];
  const int known = entry.load(std::memory_order_acquire);
  if (known != kUnknownFolder) return known;
  std::unique_lock lock(openMutex_);
  const int again = entry.load(std::memory_order_acquire);
  if (again != kUnknownFolder) return again;
  const bool keep = kept_ < maxKept_;
  if (!keep) lock.unlock();
  const std::string text(name);
  const int fd = ::openat(root_.Get(), text.c_str(), kFolderFlags);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
    const int error = errno;
    throw IoError(fmt::format("Could not open the chunk folder '{}'. {}",
                              layout_.Root() + "/" + text, DescriptorBudget::RanOutText(error)));
  }
  if (!keep) {
    transient = UniqueFd(fd);
    return fd >= 0 ? fd : kAbsentFolder;
  }
  if (fd >= 0) ++kept_;
  entry.store(fd >= 0 ? fd : kAbsentFolder, std::memory_order_release);
  return fd >= 0 ? fd : kAbsentFolder;
}

bool ChunkFilePresenceProbe::IsRealSecondLevelFolder(int firstLevelFd, std::size_t slot,
                                                     std::string_view name) {
  std::atomic<std::uint8_t>& entry = secondLevel_[slot];
  std::uint8_t kind = entry.load(std::memory_order_relaxed);
  if (kind == kUnknownKind) {
    // Two workers may both look; they find the same thing.
    const std::string text(name);
    struct stat info {};
    const bool real =
        ::fstatat(firstLevelFd, text.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(info.st_mode);
    kind = real ? kRealFolder : kNotAFolder;
    entry.store(kind, std::memory_order_relaxed);
  }
  return kind == kRealFolder;
}

bool ChunkFilePresenceProbe::IsRemembered(std::string_view chunkId) {
  RememberedShard& shard = remembered_[std::hash<std::string_view>{}(chunkId) % kShards];
  std::lock_guard lock(shard.mutex);
  return shard.ids.contains(std::string(chunkId));
}

void ChunkFilePresenceProbe::Remember(std::string_view chunkId) {
  RememberedShard& shard = remembered_[std::hash<std::string_view>{}(chunkId) % kShards];
  std::lock_guard lock(shard.mutex);
  if (shard.ids.size() < maxPerShard_) shard.ids.emplace(chunkId);
}

}  // namespace kovra
