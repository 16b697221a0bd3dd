#include "core/extract/ExtractExecutor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/ByteBuffer.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraUuid.h"
#include "core/common/SparseFileWriter.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {
namespace {

std::string EmptyChunkIdMessage(std::string_view relativePath) {
  return fmt::format("Invalid manifest DB state: chunk_id is null/empty. RelativePath='{}'.",
                     relativePath);
}

}  // namespace

ExtractExecutor::ExtractExecutor(const IChunkStore* chunkStore, FileWriting writing)
    : chunkStore_(chunkStore), writing_(writing) {
  if (chunkStore_ == nullptr) {
    throw ArgumentNullError("The chunk store must not be null.", "chunkStore");
  }
}

void ExtractExecutor::ExecuteOneDirectory(std::string_view relativePath,
                                          const ConfinedDirectory& root) const {
  if (relativePath.empty()) return;
  // A target created empty for the run holds no folder the run has not made.
  if (writing_ == FileWriting::CreateNew) {
    root.HoldFolderToMake(relativePath);
  } else {
    root.HoldFolder(relativePath, true);
  }
}

void ExtractExecutor::ExecuteOneFile(const CompactManifestFile& file,
                                     const ConfinedDirectory& root, std::stop_token stop) const {
  if (!file.ChunkHashes) {
    throw InvalidDataError(fmt::format(
        "Invalid manifest DB state: ChunkHashes is null. RelativePath='{}'.", file.RelativePath));
  }
  std::size_t next = 0;
  const auto& ids = *file.ChunkHashes;
  WriteFile(file.RelativePath, file.Bytes, root, stop, [&]() -> std::optional<std::string> {
    if (next == ids.size()) return std::nullopt;
    return ids[next++];
  });
}

void ExtractExecutor::ExecuteOneHugeFile(std::string_view relativePath, std::int64_t bytes,
                                         BoundedChannel<std::string>& chunkIds,
                                         const ConfinedDirectory& root,
                                         std::stop_token stop) const {
  WriteFile(relativePath, bytes, root, stop, [&] { return chunkIds.Receive(stop); });
}

std::span<const std::uint8_t> ExtractExecutor::LoadChunkOf(std::string_view relativePath,
                                                           const std::string& chunkId,
                                                           std::stop_token stop) const {
  // Chunks are megabytes: each worker thread keeps one buffer for all the files it writes.
  thread_local ByteBuffer buffer;
  try {
    return chunkStore_->LoadChunkInto(chunkId, buffer, stop);
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(
        fmt::format("The file '{}' cannot be written: {}", relativePath, error.what()));
  } catch (const FileNotFoundError& error) {
    // The snapshot names the chunk, so a store without it is damaged.
    throw InvalidDataError(fmt::format(
        "The file '{}' cannot be written: chunk {} is missing from the chunk store ({}).",
        relativePath, chunkId, error.what()));
  }
}

template <class NextChunkId>
void ExtractExecutor::WriteFile(std::string_view relativePath, std::int64_t expectedBytes,
                                const ConfinedDirectory& root, std::stop_token stop,
                                NextChunkId nextChunkId) const {
  ThrowIfCancellationRequested(stop);
  std::string leaf;
  const HeldFolder parent = root.HoldParent(relativePath, true, leaf);
  const bool byRename = writing_ == FileWriting::ReplaceByRename;
  const std::string name = byRename ? TemporaryFileNames::ForWrittenFile() : leaf;
  const std::string fullPath = root.FullPath(relativePath);
  UniqueFd out(::openat(parent.Fd(), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.IsOpen()) {
    if (errno == EEXIST) {
      throw IoError(fmt::format(
          "The file '{}' cannot be written: something already stands at its path.", fullPath));
    }
    FileErrors::ThrowForErrno(errno, "create the file", fullPath);
  }
  try {
    // Zero blocks become holes, so a sparse file comes back as small on the disk as it was.
    const std::size_t known = block_.load(std::memory_order_relaxed);
    SparseFileWriter content(out.Get(), fullPath, known);
    if (known == 0) block_.store(content.Block(), std::memory_order_relaxed);
    while (true) {
      ThrowIfCancellationRequested(stop);
      std::optional<std::string> id = nextChunkId();
      if (!id) break;
      if (AsciiText::IsBlank(*id)) throw InvalidDataError(EmptyChunkIdMessage(relativePath));
      content.Append(LoadChunkOf(relativePath, *id, stop));
    }
    const std::int64_t written = content.Length();
    // Every chunk matched its id, so a different length means the chunk list itself lost or
    // gained rows; the file must not replace what stands at its path.
    if (written != expectedBytes) {
      throw InvalidDataError(fmt::format(
          "Invalid manifest DB state: the chunks of '{}' hold {} bytes, but the snapshot records "
          "{} bytes.",
          relativePath, written, expectedBytes));
    }
    content.Finish();
    DurableFiles::Close(out, fullPath);
    if (byRename &&
        ::renameat(parent.Fd(), name.c_str(), parent.Fd(), leaf.c_str()) != 0) {
      FileErrors::ThrowForErrno(errno, "move the written file onto", fullPath);
    }
  } catch (...) {
    out.Reset();
    ::unlinkat(parent.Fd(), name.c_str(), 0);
    throw;
  }
}

void ExtractExecutor::ExecuteOneSymlink(const ManifestSymlink& symlink,
                                        const ConfinedDirectory& root,
                                        std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  if (symlink.Target.find('\0') != std::string::npos) {
    throw InvalidOperationError(
        fmt::format("The link target of '{}' is blocked for safety: it contains a NUL character.",
                    root.FullPath(symlink.RelativePath)));
  }
  std::string leaf;
  root.HoldParent(symlink.RelativePath, true, leaf);
  try {
    root.CreateSymlink(symlink.RelativePath, symlink.Target);
  } catch (const IoError& error) {
    if (root.TypeOf(symlink.RelativePath) != ConfinedDirectory::EntryType::None) throw;
    std::throw_with_nested(IoError(fmt::format(
        "Failed to create symlink '{}' -> '{}'. Kind='{}'.", root.FullPath(symlink.RelativePath),
        symlink.Target, symlink.Kind.empty() ? "unknown" : symlink.Kind)));
  } catch (const AccessDeniedError&) {
    std::throw_with_nested(IoError(fmt::format(
        "Failed to create symlink '{}' -> '{}'. Kind='{}'.", root.FullPath(symlink.RelativePath),
        symlink.Target, symlink.Kind.empty() ? "unknown" : symlink.Kind)));
  }
}

}  // namespace kovra
