#include "core/repair/stores/CompressedCasObjectStore.h"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <mutex>

#include "core/cas/ChunkIdText.h"
#include "core/cas/ZstdCasChunkStore.h"
#include "core/cas/ZstdFrames.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileReadStream.h"
#include "core/repair/stores/RepairLayout.h"
#include "core/repair/stores/RepairPathGuard.h"

namespace kovra {
namespace {

void RequireId(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId)) {
    throw ArgumentError("Chunk id must not be null or whitespace.", "chunkId");
  }
}

std::string ValidatedKovraRoot(std::string_view workspaceRoot) {
  RepairLayout::ValidateWorkspaceRoot(workspaceRoot);
  return KovraPaths::GetKovraRoot(workspaceRoot);
}

}  // namespace

CompressedCasObjectStore::CompressedCasObjectStore(std::string_view workspaceRoot)
    : repository_(ValidatedKovraRoot(workspaceRoot)),
      layout_(ChunkFileLayout::ForChunks(KovraPaths::GetCasStoreRoot(workspaceRoot))) {}

std::optional<std::string> CompressedCasObjectStore::TryGetChunkPath(
    std::string_view chunkId) const {
  if (!ChunkIdText::IsWellFormed(chunkId)) return std::nullopt;
  return layout_.TryPathOf(chunkId);
}

std::string CompressedCasObjectStore::GetChunkPath(std::string_view chunkId) const {
  auto path = TryGetChunkPath(chunkId);
  if (!path) throw ArgumentError("Invalid chunk id.", "chunkId");
  return *path;
}

std::vector<std::uint8_t> CompressedCasObjectStore::LoadCompressedObject(
    std::string_view chunkId, std::stop_token stop) const {
  std::vector<std::uint8_t> bytes;
  bytes.resize(LoadCompressedObjectInto(chunkId, bytes, stop));
  return bytes;
}

std::size_t CompressedCasObjectStore::LoadCompressedObjectInto(std::string_view chunkId,
                                                               std::vector<std::uint8_t>& buffer,
                                                               std::stop_token stop) const {
  RequireId(chunkId);
  ThrowIfCancellationRequested(stop);
  const std::string path = GetChunkPath(chunkId);
  FileReadStream file(repository_.OpenForRead(path), path);
  // No stored chunk frame is larger than zstd's bound for the largest chunk; a bigger file is
  // damaged and is not read into memory.
  static const std::uint64_t kLimit = ZSTD_compressBound(ZstdCasChunkStore::kMaxChunkSize);
  const std::uint64_t size = file.Size();
  if (size > kLimit) {
    throw InvalidDataError(fmt::format(
        "Chunk file '{}' is {} bytes, larger than any stored chunk can be.", file.Path(), size));
  }
  if (buffer.size() < size) buffer.resize(static_cast<std::size_t>(size));
  return file.ReadFully(std::span(buffer).first(static_cast<std::size_t>(size)));
}

std::int64_t CompressedCasObjectStore::GetCompressedObjectLength(std::string_view chunkId) const {
  RequireId(chunkId);
  const std::string path = GetChunkPath(chunkId);
  return static_cast<std::int64_t>(FileReadStream(repository_.OpenForRead(path), path).Size());
}

void CompressedCasObjectStore::ValidateCompressedObject(std::string_view chunkId,
                                                        std::span<const std::uint8_t> compressed,
                                                        std::int32_t expectedRawLength) const {
  RequireId(chunkId);
  if (expectedRawLength < 0) {
    throw ArgumentOutOfRangeError("Expected raw length must be >= 0.", "expectedRawLength");
  }
  // Bounded by the larger of the expected length and the largest chunk, so a frame one byte off
  // still decompresses and is reported as a length mismatch.
  const std::size_t bound = std::max<std::size_t>(static_cast<std::size_t>(expectedRawLength),
                                                  ZstdCasChunkStore::kMaxChunkSize);
  const std::vector<std::uint8_t> raw = ZstdFrames::DecompressBounded(
      compressed, bound, fmt::format("The rebuilt chunk file of {}", chunkId));
  if (raw.size() != static_cast<std::size_t>(expectedRawLength)) {
    throw InvalidOperationError(
        fmt::format("compressed CAS object raw length mismatch. expected={}, actual={}",
                    expectedRawLength, raw.size()));
  }
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  hasher.Append(raw);
  const std::string computed = hasher.FinalizeHexAndReset();
  if (!AsciiText::EqualsIgnoreCase(computed, chunkId)) {
    throw InvalidOperationError(fmt::format(
        "compressed CAS object chunk id mismatch. expected={}, computed={}", chunkId, computed));
  }
}

RepairCompressedObjectBackup CompressedCasObjectStore::RepairCompressedObjectWithBackup(
    std::string_view chunkId, std::span<const std::uint8_t> compressed,
    std::int32_t expectedRawLength, std::string_view backupRoot, std::stop_token stop) {
  if (AsciiText::IsBlank(backupRoot)) {
    throw ArgumentError("Backup root must not be null or whitespace.", "backupRoot");
  }
  ThrowIfCancellationRequested(stop);
  ValidateCompressedObject(chunkId, compressed, expectedRawLength);
  const std::string objectPath = GetChunkPath(chunkId);

  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(chunkId));
  const std::string backupPath = layout_.FlatPathIn(backupRoot, chunkId);
  RepairPathGuard::EnsureInsideDirectory(
      backupPath, backupRoot, "normal CAS backup path is outside repair-run backup directory");
  // The backup folder and the chunk's folders are reached without following links, so a link
  // planted in the store or the scratch folder is reported instead of written through.
  ConfinedStore::OpenFolder(repository_.Root(), std::string(backupRoot), true);
  const std::string temporaryPath = ChunkFileLayout::StagingPathFor(objectPath);
  const bool hadExisting = repository_.HasEntry(objectPath);

  try {
    repository_.Remove(backupPath);
    if (hadExisting) repository_.RenameReplace(objectPath, backupPath);
    std::vector<std::string> createdFolders;
    UniqueFd fd = repository_.CreateNew(temporaryPath, createdFolders);
    DurableFiles::WriteAll(fd.Get(), compressed, temporaryPath);
    DurableFiles::SyncData(fd.Get(), temporaryPath);
    DurableFiles::Close(fd, temporaryPath);
    MoveIntoPlace(temporaryPath, objectPath);
    // The manifest already refers to this chunk: the new name must survive a crash now.
    for (const std::string& folder : createdFolders) repository_.SyncFolderOf(folder);
    repository_.SyncFolderOf(objectPath);
  } catch (...) {
    repository_.RemoveQuietly(temporaryPath);
    if (hadExisting && repository_.HasEntry(backupPath)) {
      try {
        // Replaces whatever stands at the object path in one step.
        repository_.RenameReplace(backupPath, objectPath);
      } catch (...) {
        // The first failure is the one to report; the backup stays where it is.
      }
    }
    throw;
  }
  return {std::string(chunkId), objectPath, backupPath, hadExisting};
}

void CompressedCasObjectStore::MoveIntoPlace(const std::string& temporaryPath,
                                             const std::string& objectPath) {
  if (repository_.RenameNoReplace(temporaryPath, objectPath) ==
      DurableFiles::RenameOutcome::TargetExists) {
    throw IoError(fmt::format(
        "The rebuilt chunk file could not be moved to '{}': a file appeared there meanwhile.",
        objectPath));
  }
}

void CompressedCasObjectStore::RestoreCompressedObjectBackup(
    const RepairCompressedObjectBackup& backup, std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  std::lock_guard stripe(ZstdCasChunkStore::WriterLockFor(backup.ChunkId));
  if (backup.HadExistingObject) {
    if (!repository_.HasEntry(backup.BackupPath)) {
      throw FileNotFoundError(
          fmt::format("Normal CAS backup not found. Missing file: '{}'.", backup.BackupPath));
    }
    ConfinedStore::OpenFolder(repository_.Root(), DurableFiles::ParentOf(backup.ObjectPath),
                              true);
    repository_.RenameReplace(backup.BackupPath, backup.ObjectPath);
  } else {
    repository_.Remove(backup.ObjectPath);
  }
  repository_.SyncFolderOf(backup.ObjectPath);
}

}  // namespace kovra
