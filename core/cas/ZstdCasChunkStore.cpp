#include "core/cas/ZstdCasChunkStore.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <functional>

#include <fmt/format.h>

#include "core/cas/ZstdFrames.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/FaultPoint.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/FileReadStream.h"

namespace kovra {
namespace {

std::string HashOf(std::span<const std::uint8_t> bytes) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(bytes);
  return hasher.FinalizeHexAndReset();
}

void RequireId(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId)) {
    throw ArgumentError("Chunk id must not be null or whitespace.", "chunkId");
  }
}

// `size` is the file's size when it was opened.
std::span<const std::uint8_t> ReadWholeChunkFile(FileReadStream& file, std::uint64_t size,
                                                 ByteBuffer& buffer) {
  // A chunk's frame is never larger than zstd's bound for the largest chunk; a bigger file is
  // damaged and is not read into memory.
  static const std::uint64_t kLimit = ZSTD_compressBound(ZstdCasChunkStore::kMaxChunkSize);
  if (size > kLimit) {
    throw InvalidDataError(fmt::format(
        "Chunk file '{}' is {} bytes, larger than any stored chunk can be.", file.Path(), size));
  }
  const std::span<std::uint8_t> bytes = ZstdFrames::Reserve(buffer, static_cast<std::size_t>(size));
  return bytes.first(file.ReadFully(bytes));
}

// Frames and contents of chunks are megabytes; each thread reuses its own buffers for them.
ByteBuffer& ThreadFrameBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

ByteBuffer& ThreadContentBuffer() {
  thread_local ByteBuffer buffer;
  return buffer;
}

}  // namespace

std::mutex& ZstdCasChunkStore::WriterLockFor(std::string_view key) {
  static std::array<std::mutex, 1024> stripes;
  return stripes[(std::hash<std::string_view>{}(key) & 0x7FFFFFFF) % stripes.size()];
}

ZstdCasChunkStore::ZstdCasChunkStore(std::string rootDirectory, int compressionLevel,
                                     std::size_t flushGroupSize,
                                     std::chrono::milliseconds flushDelay)
    : root_(AsciiText::TrimTrailingSlashes(std::move(rootDirectory))),
      compressionLevel_(compressionLevel),
      flushGroupSize_(flushGroupSize == 0 ? 1 : flushGroupSize),
      flushDelay_(flushDelay),
      layout_(ChunkFileLayout::ForChunks(root_)),
      store_(root_, ConfinedStore::FolderKeeping::KeepOpened) {
  if (AsciiText::IsBlank(root_)) {
    throw ArgumentNullError("The chunk store root must not be blank.", "rootDirectory");
  }
  if (compressionLevel < 0) {
    throw ArgumentOutOfRangeError("compressionLevel must be >= 0.", "compressionLevel");
  }
}

ZstdCasChunkStore::~ZstdCasChunkStore() {
  DiscardPending();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  flushWanted_.notify_all();
  if (flusher_.joinable()) flusher_.join();
}

std::string ZstdCasChunkStore::GetChunkPath(std::string_view chunkId) const {
  RequireId(chunkId);
  // Ids come from manifests and caches; only hexadecimal text may become part of a path.
  if (!AsciiText::IsHex(chunkId)) throw ArgumentError("Invalid chunk id.", "chunkId");
  return layout_.PathOf(chunkId);
}

ConfinedStore::Folder ZstdCasChunkStore::FolderForWriting(std::string_view id,
                                                         const std::string& path) {
  std::vector<std::string> createdFolders;
  ConfinedStore::Folder folder = madeFolders_.MadeFirstOnly(id)
                                     ? store_.FolderToMakeOf(path, &createdFolders)
                                     : store_.FolderOf(path, true, &createdFolders);
  NoteMade(id, folder, createdFolders);
  return folder;
}

void ZstdCasChunkStore::NoteMade(std::string_view id, const ConfinedStore::Folder& folder,
                                 const std::vector<std::string>& createdFolders) noexcept {
  if (createdFolders.empty()) return;
  newNames_ = true;
  madeFolders_.Note(id, folder.Path(), createdFolders);
}

bool ZstdCasChunkStore::MayHoldChunk(std::string_view id, const ConfinedStore::Folder& folder,
                                     const std::string& name) const {
  if (madeFolders_.MadeSecond(id) && !published_.MayContain(name)) return false;
  return store_.HasEntryIn(folder, name);
}

void ZstdCasChunkStore::NotePublished(std::string_view name) noexcept { published_.Add(name); }

std::string ZstdCasChunkStore::WriteTemp(std::string_view id, ConfinedStore::Folder& folder,
                                         const std::string& finalName,
                                         std::span<const std::uint8_t> frame, bool flush) {
  std::string temp = ChunkFileLayout::StagingPathFor(finalName);
  std::vector<std::string> createdFolders;
  UniqueFd fd = store_.CreateNewIn(folder, temp, &createdFolders);
  NoteMade(id, folder, createdFolders);
  try {
    const std::string path = folder.PathOf(temp);
    DurableFiles::WriteAll(fd.Get(), frame, path);
    if (flush) DurableFiles::SyncData(fd.Get(), path);
    DurableFiles::Close(fd, path);
  } catch (...) {
    fd.Reset();
    store_.RemoveQuietlyIn(folder, temp);
    throw;
  }
  return temp;
}

void ZstdCasChunkStore::RemoveStagedQuietly(const Staged& staged) const noexcept {
  try {
    if (staged.Folder.IsOpen()) {
      store_.RemoveQuietlyIn(staged.Folder, staged.TempName);
    } else {
      store_.RemoveQuietlyIn(store_.Reopened(staged.Folder), staged.TempName);
    }
  } catch (...) {
    // What stays is a staging name, which no store takes for a chunk.
  }
}

IChunkStore::StoreResult ZstdCasChunkStore::StoreChunk(std::span<const std::uint8_t> bytes,
                                                       std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  StoreResult result{{HashOf(bytes), 0, static_cast<std::int32_t>(bytes.size())}, false};
  const std::string& id = result.Ref.ChunkId;
  const std::string path = GetChunkPath(id);
  if (flushGroupSize_ == 1) return StoreFlushed(std::move(result), path, bytes);
  // Under the id's stripe a writer of this process that got there first has the chunk pending
  // or, since a chunk leaves the pending set only after its rename, under its final name. Looked
  // at in the other order, a rename and the end of its flush could both fall between the looks.
  // The wait for room comes under the stripe too (the flusher takes no stripe), so the store's
  // lock is taken once for both.
  std::lock_guard stripe(WriterLockFor(id));
  {
    std::unique_lock lock(mutex_);
    ThrowIfPublishFailedLocked();
    WaitForRoomLocked(lock, stop);
    if (pending_.contains(id)) return result;
  }
  // The folder is found once: the existence test, the staging file and the rename use it.
  ConfinedStore::Folder folder = FolderForWriting(id, path);
  std::string name = layout_.FileNameOf(id);
  if (MayHoldChunk(id, folder, name)) return result;
  const auto frame = ZstdFrames::CompressInto(bytes, compressionLevel_, ThreadFrameBuffer());
  std::string temp = WriteTemp(id, folder, name, frame, false);
  std::string tempPath = folder.PathOf(temp);
  // Staged chunks are many; they hold only folders the cache keeps, so it bounds them.
  if (!folder.IsKept()) folder.LetGo();
  std::lock_guard lock(mutex_);
  pending_.emplace(id, std::move(tempPath));
  if (staged_.empty()) oldestStaged_ = std::chrono::steady_clock::now();
  staged_.push_back({id, std::move(folder), std::move(temp), std::move(name)});
  stagedBytes_ += frame.size();
  ++stagedCount_;
  if (!flusher_.joinable()) flusher_ = std::thread([this] { FlusherLoop(); });
  if (FlushDueLocked(std::chrono::steady_clock::now())) flushWanted_.notify_one();
  result.Created = true;
  return result;
}

IChunkStore::StoreResult ZstdCasChunkStore::StoreFlushed(StoreResult result,
                                                         const std::string& path,
                                                         std::span<const std::uint8_t> bytes) {
  const std::string& id = result.Ref.ChunkId;
  ConfinedStore::Folder folder = FolderForWriting(id, path);
  const std::string name = layout_.FileNameOf(id);
  if (MayHoldChunk(id, folder, name)) return result;
  std::lock_guard stripe(WriterLockFor(id));
  if (MayHoldChunk(id, folder, name)) return result;
  const auto frame = ZstdFrames::CompressInto(bytes, compressionLevel_, ThreadFrameBuffer());
  const std::string temp = WriteTemp(id, folder, name, frame, true);
  try {
    if (store_.RenameNoReplaceIn(folder, temp, name) ==
        DurableFiles::RenameOutcome::TargetExists) {
      store_.RemoveQuietlyIn(folder, temp);
      return result;
    }
  } catch (...) {
    store_.RemoveQuietlyIn(folder, temp);
    throw;
  }
  NotePublished(name);
  newNames_ = true;
  result.Created = true;
  return result;
}

void ZstdCasChunkStore::WaitForRoomLocked(std::unique_lock<std::mutex>& lock,
                                          std::stop_token stop) {
  const auto full = [this] {
    return staged_.size() >= kMaxStagedChunks || stagedBytes_ >= kMaxStagedBytes;
  };
  if (!full()) return;
  ++storesWaiting_;
  flushWanted_.notify_one();
  // Cancellation is seen within a tick; a stop callback would need this very lock.
  while (!groupTaken_.wait_for(lock, std::chrono::milliseconds(50), [&] {
    return !full() || publishFailure_ || stop.stop_requested();
  })) {
  }
  --storesWaiting_;
  ThrowIfPublishFailedLocked();
  ThrowIfCancellationRequested(stop);
}

bool ZstdCasChunkStore::FlushDueLocked(std::chrono::steady_clock::time_point now) const {
  if (staged_.empty()) return false;
  return staged_.size() >= flushGroupSize_ || stagedBytes_ >= kGroupBytes || storesWaiting_ > 0 ||
         urgentUpTo_ > flushedCount_ || now - oldestStaged_ >= flushDelay_;
}

void ZstdCasChunkStore::FlusherLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!stopping_ && !FlushDueLocked(std::chrono::steady_clock::now())) {
      if (staged_.empty()) {
        flushWanted_.wait(lock);
      } else {
        flushWanted_.wait_until(lock, oldestStaged_ + flushDelay_);
      }
    }
    // The owner discards what is still staged before it stops the flusher.
    if (stopping_) return;
    std::vector<Staged> group;
    group.swap(staged_);
    stagedBytes_ = 0;
    const std::uint64_t taken = stagedCount_;
    const bool failedBefore = publishFailure_.has_value();
    flushing_ = true;
    groupTaken_.notify_all();
    lock.unlock();

    std::optional<std::string> failure;
    if (failedBefore) {
      // Nothing gets a name after a failed flush.
      for (const Staged& staged : group) RemoveStagedQuietly(staged);
    } else {
      failure = FlushGroup(group);
    }
    for (Staged& staged : group) staged.Folder.LetGo();

    lock.lock();
    for (const Staged& staged : group) pending_.erase(staged.ChunkId);
    if (failure && !publishFailure_) publishFailure_ = std::move(failure);
    flushedCount_ = taken;
    flushing_ = false;
    groupTaken_.notify_all();
  }
}

std::optional<std::string> ZstdCasChunkStore::FlushGroup(const std::vector<Staged>& group) {
  try {
    // One flush for the whole group; only then may any of its files get its final name.
    DurableFiles::SyncFileSystem(root_);
    FaultPoint::Reach(FaultPoint::kChunksFlushedBeforeRename);
  } catch (const std::exception& error) {
    for (const Staged& staged : group) RemoveStagedQuietly(staged);
    return std::string(error.what());
  }
  // Renames in different folders do not wait for each other, and the last groups of a save are
  // what its commit waits for: a large group is renamed in slices, on up to kRenameThreads
  // threads. A slice that fails deletes its files not yet renamed; the others go on, since every
  // file of the group is on disk already.
  const std::size_t slices = (group.size() + kRenameSlice - 1) / kRenameSlice;
  std::atomic<std::size_t> nextSlice{0};
  std::mutex failureLock;
  std::optional<std::string> failure;
  const auto renameSlices = [&] {
    for (std::size_t slice = nextSlice++; slice < slices; slice = nextSlice++) {
      const std::size_t end = std::min(group.size(), (slice + 1) * kRenameSlice);
      std::size_t next = slice * kRenameSlice;
      try {
        for (; next < end; ++next) {
          const Staged& staged = group[next];
          std::optional<ConfinedStore::Folder> reopened;
          if (!staged.Folder.IsOpen()) reopened = store_.Reopened(staged.Folder);
          const ConfinedStore::Folder& folder = reopened ? *reopened : staged.Folder;
          if (store_.RenameNoReplaceIn(folder, staged.TempName, staged.FinalName) ==
              DurableFiles::RenameOutcome::TargetExists) {
            store_.RemoveQuietlyIn(folder, staged.TempName);
          } else {
            NotePublished(staged.FinalName);
            newNames_ = true;
          }
        }
      } catch (const std::exception& error) {
        for (; next < end; ++next) RemoveStagedQuietly(group[next]);
        std::lock_guard guard(failureLock);
        if (!failure) failure = std::string(error.what());
      }
    }
  };
  {
    WorkerGroup helpers("chunk rename");
    try {
      helpers.StartMany(static_cast<int>(std::min(slices, kRenameThreads)) - 1,
                        [&](std::stop_token) { renameSlices(); });
    } catch (const IoError&) {
      // Fewer threads rename; this one takes every slice left.
    }
    renameSlices();
    try {
      helpers.Join();
    } catch (const std::exception& error) {
      if (!failure) failure = std::string(error.what());
    }
  }
  return failure;
}

void ZstdCasChunkStore::ThrowIfPublishFailedLocked() const {
  if (publishFailure_) {
    throw IoError(fmt::format("Staged chunks under '{}' could not be stored: {}", root_,
                              *publishFailure_));
  }
}

void ZstdCasChunkStore::PublishPending() {
  std::unique_lock lock(mutex_);
  ThrowIfPublishFailedLocked();
  const std::uint64_t target = stagedCount_;
  if (flushedCount_ >= target) return;
  urgentUpTo_ = std::max(urgentUpTo_, target);
  flushWanted_.notify_one();
  groupTaken_.wait(lock, [&] {
    return publishFailure_ || flushedCount_ >= std::min(target, stagedCount_);
  });
  ThrowIfPublishFailedLocked();
}

void ZstdCasChunkStore::SyncNewDirectories() {
  if (!newNames_.exchange(false)) return;
  try {
    // One flush of the file system commits every rename and new folder at once, instead of an
    // fsync of each folder that received a name.
    DurableFiles::SyncFileSystem(root_);
  } catch (...) {
    newNames_ = true;
    throw;
  }
}

void ZstdCasChunkStore::DiscardPending() noexcept {
  std::vector<Staged> group;
  {
    std::unique_lock lock(mutex_);
    group.swap(staged_);
    stagedBytes_ = 0;
    stagedCount_ -= group.size();
    for (const Staged& staged : group) pending_.erase(staged.ChunkId);
    groupTaken_.notify_all();
    groupTaken_.wait(lock, [this] { return !flushing_; });
  }
  for (const Staged& staged : group) RemoveStagedQuietly(staged);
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
  std::lock_guard stripe(WriterLockFor(chunkId));
  ConfinedStore::Folder folder = FolderForWriting(chunkId, path);
  const std::string name = ConfinedStore::NameOf(path);
  const auto frame = ZstdFrames::Compress(bytes, compressionLevel_);
  const std::string temp = WriteTemp(chunkId, folder, name, frame, true);
  try {
    store_.RenameReplaceIn(folder, temp, name);
    NotePublished(name);
  } catch (...) {
    store_.RemoveQuietlyIn(folder, temp);
    throw;
  }
  // A repaired file replaces a damaged one the manifest already refers to: make it stick now.
  store_.SyncFolder(folder);
}

void ZstdCasChunkStore::RemoveChunkFileQuietly(std::string_view chunkId) noexcept {
  try {
    const std::string path = GetChunkPath(chunkId);
    std::lock_guard stripe(WriterLockFor(chunkId));
    store_.RemoveQuietly(path);
  } catch (...) {
    // Not a chunk id: no file of this store has its name.
  }
}

std::vector<std::uint8_t> ZstdCasChunkStore::LoadChunk(std::string_view chunkId,
                                                       std::stop_token stop) const {
  ByteBuffer buffer;
  const std::span<const std::uint8_t> raw = LoadChunkInto(chunkId, buffer, stop);
  return {raw.begin(), raw.end()};
}

std::span<const std::uint8_t> ZstdCasChunkStore::LoadChunkInto(std::string_view chunkId,
                                                               ByteBuffer& buffer,
                                                               std::stop_token stop) const {
  const std::span<const std::uint8_t> raw = LoadUnchecked(chunkId, buffer, stop);
  // The frames carry no checksum of their own, so the id is the only thing that tells a damaged
  // or swapped chunk file from a good one; hashing costs little beside decompressing.
  const std::string computed = HashOf(raw);
  if (!AsciiText::EqualsIgnoreCase(computed, chunkId)) {
    throw InvalidDataError(
        fmt::format("Chunk {} is damaged: the bytes of its file '{}' hash to {}.", chunkId,
                    GetChunkPath(chunkId), computed));
  }
  return raw;
}

void ZstdCasChunkStore::AppendChunkToHasher(std::string_view chunkId, IIncrementalHasher& hasher,
                                            std::stop_token stop) const {
  // The caller hashes the whole content and compares it with the file's content hash, which tells
  // a swapped chunk as a mismatch of that file; checking the chunk's own id here would hide it.
  hasher.Append(LoadUnchecked(chunkId, ThreadContentBuffer(), stop));
}

std::span<const std::uint8_t> ZstdCasChunkStore::LoadUnchecked(std::string_view chunkId,
                                                               ByteBuffer& buffer,
                                                               std::stop_token stop) const {
  RequireId(chunkId);
  ThrowIfCancellationRequested(stop);
  const std::string path = GetChunkPath(chunkId);
  ByteBuffer& frameBuffer = ThreadFrameBuffer();
  std::span<const std::uint8_t> frame;
  const auto readWhole = [&](const std::string& filePath) {
    std::uint64_t size = 0;
    FileReadStream file(store_.OpenForRead(filePath, &size), filePath);
    frame = ReadWholeChunkFile(file, size, frameBuffer);
  };
  try {
    readWhole(path);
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
      readWhole(*staged);
    } catch (const FileNotFoundError&) {
      readWhole(path);
    }
  }
  try {
    return ZstdFrames::DecompressBoundedInto(frame, kMaxChunkSize,
                                             fmt::format("Chunk file '{}'", path), buffer);
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(fmt::format("Chunk {} is damaged: {}", chunkId, error.what()));
  }
}

}  // namespace kovra
