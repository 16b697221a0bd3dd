#include "core/repair/stores/RawRepairShardStore.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <mutex>
#include <utility>

#include "core/cas/ChunkFileLayout.h"
#include "core/cas/ChunkIdText.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/FileReadStream.h"
#include "core/repair/stores/RepairLayout.h"

namespace kovra {
namespace {

void RequireHash(std::string_view shardHash) {
  if (AsciiText::IsBlank(shardHash)) {
    throw ArgumentError("Repair shard hash must not be null or whitespace.", "shardHash");
  }
}

std::string HashOf(std::span<const std::uint8_t> shard) {
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(shard);
  return hasher.FinalizeHexAndReset();
}

// Makes the folders created for a new name, and the name itself, survive a crash.
void SyncNewName(const std::vector<std::string>& createdFolders, const std::string& path) {
  for (const std::string& folder : createdFolders) {
    DurableFiles::SyncDirectory(DurableFiles::ParentOf(folder));
  }
  DurableFiles::SyncDirectory(DurableFiles::ParentOf(path));
}

std::string ShardStoreKovraRoot(std::string_view workspaceRoot) {
  RepairLayout::ValidateWorkspaceRoot(workspaceRoot);
  return KovraPaths::GetKovraRoot(workspaceRoot);
}

}  // namespace

RawRepairShardStore::RawRepairShardStore(std::string_view workspaceRoot)
    : workspaceRoot_(workspaceRoot),
      repository_(ShardStoreKovraRoot(workspaceRoot)),
      layout_(ChunkFileLayout::ForShards(KovraPaths::GetRepairShardRoot(workspaceRoot))) {}

bool RawRepairShardStore::FileExists(const std::string& path) const {
  return repository_.HasEntry(path);
}

std::int64_t RawRepairShardStore::LengthOf(const std::string& path) const {
  return static_cast<std::int64_t>(FileReadStream(repository_.OpenForRead(path), path).Size());
}

std::optional<std::string> RawRepairShardStore::TryGetShardPath(std::string_view shardHash) const {
  // Shard names come from repair.db and from file names in the shard folder: only a BLAKE3 digest
  // in hexadecimal may become part of a path.
  if (!ChunkIdText::IsWellFormed(shardHash)) return std::nullopt;
  return layout_.PathOf(shardHash);
}

std::string RawRepairShardStore::PathOf(std::string_view shardHash) const {
  RequireHash(shardHash);
  auto path = TryGetShardPath(shardHash);
  if (!path) throw ArgumentError("Invalid repair shard hash.", "shardHash");
  return *path;
}

RawRepairShardStore::StoreResult RawRepairShardStore::StoreShard(
    std::span<const std::uint8_t> shard, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  std::string hash = HashOf(shard);
  const std::string path = PathOf(hash);
  if (FileExists(path)) return {hash, LengthOf(path), false};

  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(hash));
  if (FileExists(path)) return {hash, LengthOf(path), false};
  std::vector<std::string> created;
  const std::string temporaryPath = WriteTemporary(path, shard, true, created);
  // Another process may have stored the same shard first; its file has the same bytes.
  if (!MoveIntoPlace(temporaryPath, path)) return {hash, LengthOf(path), false};
  SyncNewName(created, path);
  return {hash, static_cast<std::int64_t>(shard.size()), true};
}

RawRepairShardStore::StagedShard RawRepairShardStore::StageShard(
    std::span<const std::uint8_t> shard, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  StagedShard staged{HashOf(shard), static_cast<std::int64_t>(shard.size()), {}, {}, false};
  staged.Path = PathOf(staged.ShardHash);
  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(staged.ShardHash));
  if (FileExists(staged.Path)) {
    staged.ShardLength = LengthOf(staged.Path);
    return staged;
  }
  // The flush of the batch makes the new folders durable with the files.
  std::vector<std::string> created;
  staged.TemporaryPath = WriteTemporary(staged.Path, shard, false, created);
  return staged;
}

void RawRepairShardStore::PublishStagedShards(std::span<StagedShard> staged) const {
  const auto pending = [](const StagedShard& s) { return !s.TemporaryPath.empty(); };
  const auto first = std::find_if(staged.begin(), staged.end(), pending);
  if (first == staged.end()) return;
  const std::string anyFolder = DurableFiles::ParentOf(first->Path);
  try {
    // Every staged file's bytes are on the disk before any of them gets its name.
    DurableFiles::SyncFileSystem(anyFolder);
    bool named = false;
    for (StagedShard& shard : staged) {
      if (!pending(shard)) continue;
      std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(shard.ShardHash));
      const std::string temporaryPath = std::exchange(shard.TemporaryPath, {});
      shard.Created = MoveIntoPlace(temporaryPath, shard.Path);
      named = named || shard.Created;
    }
    if (named) DurableFiles::SyncFileSystem(anyFolder);
  } catch (...) {
    DiscardStagedShards(staged);
    throw;
  }
}

void RawRepairShardStore::DiscardStagedShards(
    std::span<const StagedShard> staged) const noexcept {
  for (const StagedShard& shard : staged) {
    if (!shard.TemporaryPath.empty()) repository_.RemoveQuietly(shard.TemporaryPath);
  }
}

std::string RawRepairShardStore::WriteTemporary(const std::string& path,
                                                std::span<const std::uint8_t> shard, bool flush,
                                                std::vector<std::string>& createdFolders) {
  std::string temporaryPath = ChunkFileLayout::StagingPathFor(path);
  UniqueFd fd = repository_.CreateNew(temporaryPath, createdFolders);
  try {
    DurableFiles::WriteAll(fd.Get(), shard, temporaryPath);
    if (flush) DurableFiles::SyncData(fd.Get(), temporaryPath);
    DurableFiles::Close(fd, temporaryPath);
  } catch (...) {
    fd.Reset();
    repository_.RemoveQuietly(temporaryPath);
    throw;
  }
  return temporaryPath;
}

bool RawRepairShardStore::MoveIntoPlace(const std::string& temporaryPath,
                                        const std::string& path) const {
  try {
    if (repository_.RenameNoReplace(temporaryPath, path) == DurableFiles::RenameOutcome::Renamed) {
      return true;
    }
  } catch (...) {
    repository_.RemoveQuietly(temporaryPath);
    throw;
  }
  repository_.RemoveQuietly(temporaryPath);
  return false;
}

std::vector<std::uint8_t> RawRepairShardStore::LoadShard(std::string_view shardHash,
                                                         std::stop_token stop) const {
  const std::string path = PathOf(shardHash);
  ThrowIfCancellationRequested(stop);
  FileReadStream file(repository_.OpenForRead(path), path);
  const std::uint64_t size = file.Size();
  // A shard is at most one group's shard size, which is a 32-bit count.
  if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw InvalidDataError(fmt::format(
        "Repair shard file '{}' is {} bytes, larger than any shard can be.", path, size));
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(file.ReadFully(bytes));
  return bytes;
}

bool RawRepairShardStore::ShardExists(std::string_view shardHash) const {
  if (AsciiText::IsBlank(shardHash)) return false;
  const auto path = TryGetShardPath(shardHash);
  return path && FileExists(*path);
}

std::int64_t RawRepairShardStore::GetShardLength(std::string_view shardHash) const {
  return LengthOf(PathOf(shardHash));
}

std::optional<RepairShardStagedDelete> RawRepairShardStore::StageDeleteShard(
    std::string_view shardHash, std::string_view stagingRoot) {
  if (AsciiText::IsBlank(shardHash)) return std::nullopt;
  if (AsciiText::IsBlank(stagingRoot)) {
    throw ArgumentError("Staging root must not be null or whitespace.", "stagingRoot");
  }
  const auto path = TryGetShardPath(shardHash);
  if (!path) return std::nullopt;

  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(shardHash));
  if (!FileExists(*path)) return std::nullopt;
  const std::string folder =
      KovraPaths::Combine(stagingRoot, ChunkFileLayout::FirstFolderOf(shardHash));
  ConfinedStore::OpenFolder(repository_.Root(), folder, true);
  const std::string stagedPath = KovraPaths::Combine(
      folder, fmt::format("{}.{}{}", shardHash, KovraUuid::NewGuidHex(), layout_.Ending()));
  if (repository_.RenameNoReplace(*path, stagedPath) ==
      DurableFiles::RenameOutcome::TargetExists) {
    throw IoError(fmt::format("The repair shard '{}' could not be staged: '{}' exists already.",
                              *path, stagedPath));
  }
  return RepairShardStagedDelete{std::string(shardHash), *path, stagedPath};
}

void RawRepairShardStore::RestoreStagedShard(const RepairShardStagedDelete& staged) {
  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(staged.ShardHash));
  if (!FileExists(staged.StagedPath)) return;
  ConfinedStore::OpenFolder(repository_.Root(), DurableFiles::ParentOf(staged.OriginalPath),
                            true);
  if (FileExists(staged.OriginalPath) ||
      repository_.RenameNoReplace(staged.StagedPath, staged.OriginalPath) ==
          DurableFiles::RenameOutcome::TargetExists) {
    // The same shard was stored again meanwhile: its name holds the same bytes.
    repository_.RemoveQuietly(staged.StagedPath);
  }
}

void RawRepairShardStore::PurgeStagedShard(const RepairShardStagedDelete& staged) noexcept {
  repository_.RemoveQuietly(staged.StagedPath);
}

std::vector<std::string> RawRepairShardStore::ListShardHashes() const {
  std::vector<std::string> hashes;
  // A link in place of the shard folder is not followed either.
  struct stat rootStat {};
  if (::lstat(layout_.Root().c_str(), &rootStat) != 0 || !S_ISDIR(rootStat.st_mode)) return hashes;
  try {
    // Folder links are not entered: nothing outside the shard folder is ever listed.
    auto files = layout_.EnumerateFiles(ChunkFileLayout::UnreadableFolder::Fail);
    while (files.Next()) {
      const ChunkFileLayout::Entry& file = files.Current();
      if (file.Type != ChunkFileLayout::Entry::Kind::RegularFile) continue;
      auto hash = layout_.TryIdOf(file.Name);
      if (hash && TryGetShardPath(*hash)) hashes.push_back(std::move(*hash));
    }
  } catch (const std::exception& e) {
    throw IoError(fmt::format("The repair shard folder '{}' could not be listed: {}",
                              layout_.Root(), e.what()));
  }
  std::sort(hashes.begin(), hashes.end(), [](const std::string& a, const std::string& b) {
    return AsciiText::ToUpper(a) < AsciiText::ToUpper(b);
  });
  return hashes;
}

}  // namespace kovra
