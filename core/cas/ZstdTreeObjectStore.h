#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/IReadStream.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/FileReadStream.h"

namespace kovra {

// Tree payloads too large for manifest.db, as files `<root>/<h[0:2]>/<h[2:4]>/<h>.ktree.zst`.
// Payloads under 2 MiB are one zstd frame; larger ones the "KTREECH1" container of independently
// compressed 1 MiB blocks (magic, version 1, raw block size u32; then per block raw length u32,
// compressed length u32, frame), so any directory listing streams in bounded memory.
//
// Durability: a store call returns only after the file's data and its new name (and any folder
// it created) are flushed to the disk, so a tree file that exists is complete and stays. Tree
// files are never modified or deleted here; a damaged one is replaced whole, by rename, when a
// save stores its tree again. Thread-safe: any number of threads may store and read
// at once; writers of one hash from memory are serialised, and every writer relies on a rename
// that never replaces. Hashes are used as path parts only when they are hexadecimal text. Fan-out
// folders and tree files are reached without following links and opened without blocking: a
// link or special file in the store is InvalidDataError naming its path, never written through.
// The fan-out folders opened are kept for the store's lifetime (see ConfinedStore).
class ZstdTreeObjectStore {
 public:
  struct StoreResult {
    std::string Path;
    bool Created = false;  // this call wrote the file
  };

  // Forward-only reader of a container's payload: one decompressed block in memory at a time.
  // Owns `file`, positioned just after the container header.
  class ChunkedDecompressReadStream : public IReadStream {
   public:
    ChunkedDecompressReadStream(std::unique_ptr<FileReadStream> file, std::uint32_t rawBlockSize);
    // InvalidDataError for damaged blocks (including a file that ends early) and
    // EndOfStreamError for block data cut short.
    std::size_t Read(std::span<std::uint8_t> buffer) override;

   private:
    bool LoadNextBlock();

    std::unique_ptr<FileReadStream> file_;
    std::uint32_t rawBlockSize_;
    std::vector<std::uint8_t> compressed_;
    std::vector<std::uint8_t> block_;
    std::size_t blockPosition_ = 0;
    std::uint64_t total_ = 0;
    bool lastBlockWasShort_ = false;
    bool ended_ = false;
  };

  static constexpr std::size_t kContainerThreshold = 2097152;
  static constexpr std::uint32_t kRawBlockSize = 1048576;
  static constexpr std::uint32_t kMaxRawBlockSize = 8388608;
  static constexpr std::uint32_t kMaxCompressedBlockSize = 67108864;

  // ArgumentNullError ("rootDirectory") for a blank root. Creates nothing on disk.
  ZstdTreeObjectStore(std::string rootDirectory, int compressionLevel);

  // Stores `ktreePayload` under `treeHash` unless an intact file is there already. A file that
  // is there is read back whole and hashed (tree files are few); a damaged one is replaced
  // (Created = true), since every new snapshot would otherwise refer to it again.
  StoreResult StoreTreeDetailed(std::string_view treeHash,
                                std::span<const std::uint8_t> ktreePayload);
  // As StoreTreeDetailed, for the payload held in the file `rawPayloadPath` (streamed, bounded
  // memory); the file is left in place for the caller.
  StoreResult StoreTreeFromFileDetailed(std::string_view treeHash,
                                        const std::string& rawPayloadPath);
  // The whole payload, checked against `treeHash`. FileNotFoundError for a missing tree file;
  // InvalidDataError or EndOfStreamError "Tree payload of tree_hash='<hash>' in tree file '<path>'
  // is damaged: ..." for a damaged one; OperationCanceledError when `stop` is requested.
  std::vector<std::uint8_t> LoadTree(std::string_view treeHash, std::stop_token stop = {}) const;
  // A forward-only stream of the payload; the caller owns it, and destroying it closes the file.
  // The payload is checked against `treeHash` when the stream reaches its end (see
  // TreePayloadHashCheck::CheckingReadStream); failures as for LoadTree.
  std::unique_ptr<IReadStream> OpenTreeReadStream(std::string_view treeHash) const;
  // Whether the tree file decompresses whole and hashes to `treeHash`. FileNotFoundError when it
  // is missing; other I/O failures pass through.
  bool IsTreeFileIntact(std::string_view treeHash) const;
  // The tree file's path. ArgumentNullError ("treeHash") for a blank hash; ArgumentError
  // "Invalid tree hash." for one shorter than 4 characters or not hexadecimal.
  std::string GetTreePath(std::string_view treeHash) const;

 private:
  void WritePayload(int fd, const std::string& tempPath, IReadStream& payload,
                    std::uint64_t payloadSize) const;
  // Writes the payload to the staging file `temp` beside `path`, flushes it and moves it to
  // `path` unless a file is there (or over it, when `replaceDamaged`); then flushes the new
  // names.
  StoreResult WriteNewTreeFile(const std::string& path, const std::string& temp,
                               IReadStream& payload, std::uint64_t payloadSize,
                               bool replaceDamaged) const;
  // The file's payload, unchecked: a single frame or a container read block by block.
  std::unique_ptr<IReadStream> OpenDecompressingStream(const std::string& path) const;
  // Whether anything stands at `path`: a regular file, or a link or special file to replace.
  bool HasEntryAt(const std::string& path) const;

  std::string root_;
  ChunkFileLayout layout_;
  int compressionLevel_;
  // Every folder and file below the root is reached through it, never through a link.
  ConfinedStore store_;
};

}  // namespace kovra
