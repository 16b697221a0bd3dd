#include "core/cas/ZstdCasChunkStore.h"

#include <zstd.h>

#include <array>
#include <functional>

#include <fmt/format.h>

#include "core/cas/ZstdFrames.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/DurableFiles.h"
#include "core/common/FileErrors.h"
#include "core/common/FileReadStream.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"

namespace kovra {
namespace {

// Writers of one id wait for each other; shared by every store of the process.
std::mutex& StripeFor(std::string_view chunkId) {
  static std::array<std::mutex, 1024> stripes;
  return stripes[(std::hash<std::string_view>{}(chunkId) & 0x7FFFFFFF) % stripes.size()];
}

std::string HashOf(std::span<const std::uint8_t> bytes) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(bytes);
  return hasher.FinalizeHexAndReset();
}

bool IsHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

void RequireId(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId)) {
    throw ArgumentError("Chunk id must not be null or whitespace.", "chunkId");
  }
}

std::string TrimTrailingSlashes(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

std::vector<std::uint8_t> ReadWholeChunkFile(FileReadStream& file) {
  // A chunk's frame is never larger than zstd's bound for the largest chunk; a bigger file is
  // damaged and is not read into memory.
  static const std::uint64_t kLimit = ZSTD_compressBound(ZstdCasChunkStore::kMaxChunkSize);
  const std::uint64_t size = file.Size();
  if (size > kLimit) {
    throw InvalidDataError(fmt::format(
        "Chunk file '{}' is {} bytes, larger than any stored chunk can be.", file.Path(), size));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(file.ReadFully(bytes));
  return bytes;
}

}  // namespace

ZstdCasChunkStore::ZstdCasChunkStore(std::string rootDirectory, int compressionLevel,
                                     std::size_t flushGroupSize)
    : root_(TrimTrailingSlashes(std::move(rootDirectory))),
      compressionLevel_(compressionLevel),
      flushGroupSize_(flushGroupSize == 0 ? 1 : flushGroupSize) {
  if (AsciiText::IsBlank(root_)) {
    throw ArgumentNullError("The chunk store root must not be blank.", "rootDirectory");
  }
  if (compressionLevel < 0) {
    throw ArgumentOutOfRangeError("compressionLevel must be >= 0.", "compressionLevel");
  }
}

ZstdCasChunkStore::~ZstdCasChunkStore() {
  DiscardPending();
  std::unique_lock lock(mutex_);
  publishDone_.wait(lock, [&] { return publishing_ == 0; });
}

std::string ZstdCasChunkStore::GetChunkPath(std::string_view chunkId) const {
  RequireId(chunkId);
  // Ids come from manifests and caches; only hexadecimal text may become part of a path.
  if (!IsHex(chunkId)) throw ArgumentError("Invalid chunk id.", "chunkId");
  if (chunkId.size() < 4) return KovraPaths::Combine(root_, std::string(chunkId) + ".zst");
  return *KovraPaths::TryGetCasChunkPath(root_, chunkId);
}

void ZstdCasChunkStore::NoteNewNames(const std::string& folder,
                                     const std::vector<std::string>& createdFolders) {
  std::lock_guard lock(mutex_);
  newNameFolders_.insert(folder);
  for (const std::string& created : createdFolders) {
    newNameFolders_.insert(DurableFiles::ParentOf(created));
  }
}

std::string ZstdCasChunkStore::WriteTemp(const std::string& finalPath,
                                         std::span<const std::uint8_t> frame, bool flush) {
  const std::string temp = finalPath + ".tmp_" + KovraUuid::NewGuidHex();
  UniqueFd fd;
  try {
    fd = DurableFiles::CreateNew(temp);
  } catch (const DirectoryNotFoundError&) {
    const std::string folder = DurableFiles::ParentOf(finalPath);
    NoteNewNames(folder, DurableFiles::EnsureDirectories(folder));
    fd = DurableFiles::CreateNew(temp);
  }
  try {
    DurableFiles::WriteAll(fd.Get(), frame, temp);
    if (flush) DurableFiles::SyncData(fd.Get(), temp);
    DurableFiles::Close(fd, temp);
  } catch (...) {
    fd.Reset();
    DurableFiles::RemoveQuietly(temp);
    throw;
  }
  return temp;
}

IChunkStore::StoreResult ZstdCasChunkStore::StoreChunk(std::span<const std::uint8_t> bytes,
                                                       std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  StoreResult result{{HashOf(bytes), 0, static_cast<std::int32_t>(bytes.size())}, false};
  const std::string& id = result.Ref.ChunkId;
  const std::string path = GetChunkPath(id);
  const bool batched = flushGroupSize_ > 1;
  if (batched) {
    std::lock_guard lock(mutex_);
    ThrowIfPublishFailedLocked();
  }
  if (DurableFiles::Exists(path)) return result;

  std::vector<Staged> full;
  {
    std::lock_guard stripe(StripeFor(id));
    if (DurableFiles::Exists(path)) return result;
    if (batched) {
      std::lock_guard lock(mutex_);
      if (pending_.contains(id)) return result;
    }
    const auto frame = ZstdFrames::Compress(bytes, compressionLevel_);
    const std::string temp = WriteTemp(path, frame, !batched);
    if (!batched) {
      try {
        if (DurableFiles::RenameNoReplace(temp, path) ==
            DurableFiles::RenameOutcome::TargetExists) {
          DurableFiles::RemoveQuietly(temp);
          return result;
        }
      } catch (...) {
        DurableFiles::RemoveQuietly(temp);
        throw;
      }
      NoteNewNames(DurableFiles::ParentOf(path), {});
      result.Created = true;
      return result;
    }
    std::lock_guard lock(mutex_);
    pending_.emplace(id, temp);
    group_.push_back({id, temp, path});
    if (group_.size() >= flushGroupSize_) {
      full.swap(group_);
      ++publishing_;
    }
  }
  result.Created = true;
  // Published outside the stripe so writers of other ids in this stripe need not wait for it.
  if (!full.empty()) PublishGroup(std::move(full));
  return result;
}

void ZstdCasChunkStore::PublishGroup(std::vector<Staged> group) {
  std::size_t renamed = 0;
  std::optional<std::string> failure;
  try {
    // One flush for the whole group; only then may any of its files get its final name.
    DurableFiles::SyncFileSystem(root_);
    for (; renamed < group.size(); ++renamed) {
      const Staged& staged = group[renamed];
      if (DurableFiles::RenameNoReplace(staged.TempPath, staged.FinalPath) ==
          DurableFiles::RenameOutcome::TargetExists) {
        DurableFiles::RemoveQuietly(staged.TempPath);
      } else {
        NoteNewNames(DurableFiles::ParentOf(staged.FinalPath), {});
      }
    }
  } catch (const std::exception& error) {
    failure = error.what();
    for (std::size_t i = renamed; i < group.size(); ++i) {
      DurableFiles::RemoveQuietly(group[i].TempPath);
    }
  }
  std::lock_guard lock(mutex_);
  for (const Staged& staged : group) pending_.erase(staged.ChunkId);
  if (failure && !publishFailure_) publishFailure_ = failure;
  --publishing_;
  publishDone_.notify_all();
  if (failure) ThrowIfPublishFailedLocked();
}

void ZstdCasChunkStore::ThrowIfPublishFailedLocked() const {
  if (publishFailure_) {
    throw IoError(fmt::format("Staged chunks under '{}' could not be stored: {}", root_,
                              *publishFailure_));
  }
}

void ZstdCasChunkStore::PublishPending() {
  std::vector<Staged> group;
  {
    std::lock_guard lock(mutex_);
    ThrowIfPublishFailedLocked();
    group.swap(group_);
    if (!group.empty()) ++publishing_;
  }
  if (!group.empty()) PublishGroup(std::move(group));
  std::unique_lock lock(mutex_);
  publishDone_.wait(lock, [&] { return publishing_ == 0; });
  ThrowIfPublishFailedLocked();
}

void ZstdCasChunkStore::SyncNewDirectories() {
  std::set<std::string> folders;
  {
    std::lock_guard lock(mutex_);
    folders.swap(newNameFolders_);
  }
  try {
    for (const std::string& folder : folders) DurableFiles::SyncDirectory(folder);
  } catch (...) {
    std::lock_guard lock(mutex_);
    newNameFolders_.merge(folders);
    throw;
  }
}

void ZstdCasChunkStore::DiscardPending() noexcept {
  std::vector<Staged> group;
  {
    std::lock_guard lock(mutex_);
    group.swap(group_);
    for (const Staged& staged : group) pending_.erase(staged.ChunkId);
  }
  for (const Staged& staged : group) DurableFiles::RemoveQuietly(staged.TempPath);
}

std::size_t ZstdCasChunkStore::PendingCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

void ZstdCasChunkStore::RepairChunk(std::string_view chunkId, std::span<const std::uint8_t> bytes,
                                    std::stop_token stop) {
  RequireId(chunkId);
  ThrowIfCancellationRequested(stop);
  const std::string computed = HashOf(bytes);
  if (computed != chunkId) {
    throw InvalidOperationError(fmt::format(
        "RepairChunkAsync: chunkId mismatch. expected={}, computed={}", chunkId, computed));
  }
  const std::string path = GetChunkPath(chunkId);
  std::lock_guard stripe(StripeFor(chunkId));
  const auto frame = ZstdFrames::Compress(bytes, compressionLevel_);
  const std::string temp = WriteTemp(path, frame, true);
  try {
    DurableFiles::RenameReplace(temp, path);
  } catch (...) {
    DurableFiles::RemoveQuietly(temp);
    throw;
  }
  // A repaired file replaces a damaged one the manifest already refers to: make it stick now.
  NoteNewNames(DurableFiles::ParentOf(path), {});
  DurableFiles::SyncDirectory(DurableFiles::ParentOf(path));
}

std::vector<std::uint8_t> ZstdCasChunkStore::LoadChunk(std::string_view chunkId,
                                                       std::stop_token stop) const {
  RequireId(chunkId);
  ThrowIfCancellationRequested(stop);
  const std::string path = GetChunkPath(chunkId);
  std::vector<std::uint8_t> frame;
  try {
    FileReadStream file(path);
    frame = ReadWholeChunkFile(file);
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(fmt::format("Chunk {} is damaged: {}", chunkId, error.what()));
  } catch (const FileNotFoundError&) {
    std::optional<std::string> staged;
    {
      std::lock_guard lock(mutex_);
      const auto it = pending_.find(std::string(chunkId));
      if (it != pending_.end()) staged = it->second;
    }
    if (!staged) throw;
    // The staged file may be renamed between the look-up and the open; then the chunk is in place.
    try {
      FileReadStream file(*staged);
      frame = ReadWholeChunkFile(file);
    } catch (const FileNotFoundError&) {
      FileReadStream file(path);
      frame = ReadWholeChunkFile(file);
    }
  }
  // The frames carry no checksum of their own, so the id is the only thing that tells a damaged
  // or swapped chunk file from a good one; hashing costs little beside decompressing.
  std::vector<std::uint8_t> raw;
  try {
    raw = ZstdFrames::DecompressBounded(frame, kMaxChunkSize,
                                        fmt::format("Chunk file '{}'", path));
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(fmt::format("Chunk {} is damaged: {}", chunkId, error.what()));
  }
  const std::string computed = HashOf(raw);
  if (!AsciiText::EqualsIgnoreCase(computed, chunkId)) {
    throw InvalidDataError(
        fmt::format("Chunk {} is damaged: the bytes of its file '{}' hash to {}.", chunkId, path,
                    computed));
  }
  return raw;
}

void ZstdCasChunkStore::AppendChunkToHasher(std::string_view chunkId, IIncrementalHasher& hasher,
                                            std::stop_token stop) const {
  hasher.Append(LoadChunk(chunkId, stop));
}

}  // namespace kovra
