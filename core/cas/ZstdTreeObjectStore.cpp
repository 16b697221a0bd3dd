#include "core/cas/ZstdTreeObjectStore.h"

#include <array>
#include <cstring>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "core/cas/TreePayloadHashCheck.h"
#include "core/cas/ZstdDecompressReadStream.h"
#include "core/cas/ZstdFrames.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/MemoryReadStream.h"
#include "core/common/fs/ConfinedStore.h"
#include "core/common/fs/DurableFiles.h"

namespace kovra {
namespace {

constexpr char kContainerMagic[8] = {'K', 'T', 'R', 'E', 'E', 'C', 'H', '1'};
constexpr std::uint8_t kContainerVersion = 1;

// Writers of one hash from memory wait for each other; shared by every store of the process.
std::mutex& StripeFor(std::string_view treeHash) {
  static std::array<std::mutex, 256> stripes;
  return stripes[std::hash<std::string_view>{}(treeHash) & 255];
}

std::uint32_t ReadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutU32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::size_t ReadFully(IReadStream& stream, std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    const std::size_t got = stream.Read(buffer.subspan(total));
    if (got == 0) break;
    total += got;
  }
  return total;
}

}  // namespace

ZstdTreeObjectStore::ZstdTreeObjectStore(std::string rootDirectory, int compressionLevel)
    : root_(AsciiText::TrimTrailingSlashes(std::move(rootDirectory))),
      layout_(ChunkFileLayout::ForTrees(root_)),
      compressionLevel_(compressionLevel),
      store_(root_, ConfinedStore::FolderKeeping::KeepOpened) {
  if (AsciiText::IsBlank(root_)) {
    throw ArgumentNullError("The tree store root must not be blank.", "rootDirectory");
  }
}

std::string ZstdTreeObjectStore::GetTreePath(std::string_view treeHash) const {
  if (AsciiText::IsBlank(treeHash)) {
    throw ArgumentNullError("The tree hash must not be blank.", "treeHash");
  }
  // The hash comes from manifest.db; only hexadecimal text may become part of a path.
  const auto path = AsciiText::IsHex(treeHash) ? layout_.TryPathOf(treeHash) : std::nullopt;
  if (!path) throw ArgumentError("Invalid tree hash.", "treeHash");
  return *path;
}

void ZstdTreeObjectStore::WritePayload(int fd, const std::string& tempPath, IReadStream& payload,
                                       std::uint64_t payloadSize) const {
  if (payloadSize < kContainerThreshold) {
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(payloadSize));
    raw.resize(ReadFully(payload, raw));
    DurableFiles::WriteAll(fd, ZstdFrames::Compress(raw, compressionLevel_), tempPath);
    return;
  }
  std::uint8_t header[13];
  std::memcpy(header, kContainerMagic, sizeof kContainerMagic);
  header[8] = kContainerVersion;
  PutU32(header + 9, kRawBlockSize);
  DurableFiles::WriteAll(fd, header, tempPath);
  std::vector<std::uint8_t> block(kRawBlockSize);
  for (;;) {
    const std::size_t got = ReadFully(payload, block);
    if (got == 0) break;
    const auto frame =
        ZstdFrames::Compress(std::span(block.data(), got), compressionLevel_);
    std::uint8_t blockHeader[8];
    PutU32(blockHeader, static_cast<std::uint32_t>(got));
    PutU32(blockHeader + 4, static_cast<std::uint32_t>(frame.size()));
    DurableFiles::WriteAll(fd, blockHeader, tempPath);
    DurableFiles::WriteAll(fd, frame, tempPath);
    if (got < block.size()) break;
  }
}

ZstdTreeObjectStore::StoreResult ZstdTreeObjectStore::WriteNewTreeFile(
    const std::string& path, const std::string& temp, IReadStream& payload,
    std::uint64_t payloadSize, bool replaceDamaged) const {
  std::vector<std::string> created;
  UniqueFd fd = store_.CreateNew(temp, created);
  try {
    WritePayload(fd.Get(), temp, payload, payloadSize);
    DurableFiles::SyncData(fd.Get(), temp);
    DurableFiles::Close(fd, temp);
    if (replaceDamaged) {
      store_.RenameReplace(temp, path);
    } else if (store_.Holds(path) ||
               store_.RenameNoReplace(temp, path) == DurableFiles::RenameOutcome::TargetExists) {
      store_.RemoveQuietly(temp);
      return {path, false};
    }
    for (const std::string& folder : created) {
      DurableFiles::SyncDirectory(DurableFiles::ParentOf(folder));
    }
    store_.SyncFolderOf(path);
  } catch (...) {
    fd.Reset();
    store_.RemoveQuietly(temp);
    throw;
  }
  return {path, true};
}

ZstdTreeObjectStore::StoreResult ZstdTreeObjectStore::StoreTreeDetailed(
    std::string_view treeHash, std::span<const std::uint8_t> ktreePayload) {
  const std::string path = GetTreePath(treeHash);
  std::lock_guard lock(StripeFor(treeHash));
  const bool exists = HasEntryAt(path);
  if (exists && IsTreeFileIntact(treeHash)) return {path, false};
  MemoryReadStream payload(ktreePayload);
  return WriteNewTreeFile(path, ChunkFileLayout::DottedStagingPathFor(path), payload,
                          ktreePayload.size(), exists);
}

ZstdTreeObjectStore::StoreResult ZstdTreeObjectStore::StoreTreeFromFileDetailed(
    std::string_view treeHash, const std::string& rawPayloadPath) {
  const std::string path = GetTreePath(treeHash);
  if (AsciiText::IsBlank(rawPayloadPath)) {
    throw ArgumentNullError("The raw payload path must not be blank.", "rawPayloadPath");
  }
  std::lock_guard lock(StripeFor(treeHash));
  const bool exists = HasEntryAt(path);
  if (exists && IsTreeFileIntact(treeHash)) return {path, false};
  FileReadStream payload(rawPayloadPath);
  return WriteNewTreeFile(path, ChunkFileLayout::StagingPathFor(path), payload, payload.Size(),
                          exists);
}

bool ZstdTreeObjectStore::HasEntryAt(const std::string& path) const {
  // A link or special file in place of the tree file counts: it is not intact, so the store
  // replaces it by the rename. A link on the way is damage and fails here.
  return store_.HasEntry(path);
}

bool ZstdTreeObjectStore::IsTreeFileIntact(std::string_view treeHash) const {
  try {
    const auto stream = OpenTreeReadStream(treeHash);
    std::vector<std::uint8_t> scratch(65536);
    while (stream->Read(scratch) > 0) {
    }
    return true;
  } catch (const InvalidDataError&) {
    return false;
  } catch (const EndOfStreamError&) {
    return false;
  }
}

std::unique_ptr<IReadStream> ZstdTreeObjectStore::OpenTreeReadStream(
    std::string_view treeHash) const {
  const std::string path = GetTreePath(treeHash);
  const std::string where = fmt::format("tree file '{}'", path);
  std::unique_ptr<IReadStream> raw;
  try {
    raw = OpenDecompressingStream(path);
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(TreePayloadHashCheck::DamagedMessage(treeHash, where, error.what()));
  }
  return std::make_unique<TreePayloadHashCheck::CheckingReadStream>(
      std::move(raw), std::string(treeHash), where);
}

std::unique_ptr<IReadStream> ZstdTreeObjectStore::OpenDecompressingStream(
    const std::string& path) const {
  auto file = std::make_unique<FileReadStream>(store_.OpenForRead(path), path);
  std::uint8_t magic[8];
  if (file->ReadFully(magic) < sizeof magic ||
      std::memcmp(magic, kContainerMagic, sizeof magic) != 0) {
    file->Rewind();
    return std::make_unique<ZstdDecompressReadStream>(std::move(file),
                                                      fmt::format("Tree file '{}'", path));
  }
  std::uint8_t version = 0;
  if (file->ReadFully(std::span(&version, 1)) < 1 || version != kContainerVersion) {
    throw InvalidDataError("Unknown chunked KTREE container version.");
  }
  std::uint8_t size[4];
  if (file->ReadFully(size) < sizeof size) {
    throw InvalidDataError("Truncated chunked KTREE container header.");
  }
  const std::uint32_t rawBlockSize = ReadU32(size);
  if (rawBlockSize == 0 || rawBlockSize > kMaxRawBlockSize) {
    throw InvalidDataError("Invalid rawChunkSize in chunked KTREE container.");
  }
  return std::make_unique<ChunkedDecompressReadStream>(std::move(file), rawBlockSize);
}

std::vector<std::uint8_t> ZstdTreeObjectStore::LoadTree(std::string_view treeHash,
                                                        std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  const auto stream = OpenTreeReadStream(treeHash);
  std::vector<std::uint8_t> payload;
  constexpr std::size_t kStep = 65536;
  for (;;) {
    ThrowIfCancellationRequested(stop);
    const std::size_t before = payload.size();
    payload.resize(before + kStep);
    const std::size_t got = stream->Read(std::span(payload.data() + before, kStep));
    payload.resize(before + got);
    if (got == 0) break;
  }
  payload.shrink_to_fit();
  return payload;
}

ZstdTreeObjectStore::ChunkedDecompressReadStream::ChunkedDecompressReadStream(
    std::unique_ptr<FileReadStream> file, std::uint32_t rawBlockSize)
    : file_(std::move(file)), rawBlockSize_(rawBlockSize) {
  if (!file_) throw ArgumentNullError("The container file stream is missing.", "fs");
}

std::size_t ZstdTreeObjectStore::ChunkedDecompressReadStream::Read(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    if (blockPosition_ == block_.size() && !LoadNextBlock()) break;
    const std::size_t take = std::min(buffer.size() - filled, block_.size() - blockPosition_);
    std::memcpy(buffer.data() + filled, block_.data() + blockPosition_, take);
    blockPosition_ += take;
    filled += take;
  }
  return filled;
}

bool ZstdTreeObjectStore::ChunkedDecompressReadStream::LoadNextBlock() {
  if (ended_) return false;
  std::uint8_t header[8];
  const std::size_t got = file_->ReadFully(header);
  if (got == 0) {
    // The container has no count or length of its own; what can be checked is that a container
    // (written only for payloads of 2 MiB or more) is not shorter than that.
    if (total_ < kContainerThreshold) {
      throw InvalidDataError("Chunked KTREE container ends before its payload is complete.");
    }
    ended_ = true;
    block_.clear();
    blockPosition_ = 0;
    return false;
  }
  if (got < sizeof header) {
    throw InvalidDataError("Truncated chunked KTREE container block header.");
  }
  const std::uint32_t rawLength = ReadU32(header);
  const std::uint32_t compressedLength = ReadU32(header + 4);
  // Every block but the last is full, so a block after a short one means damage.
  if (rawLength == 0 || rawLength > kMaxRawBlockSize || rawLength > rawBlockSize_ ||
      lastBlockWasShort_) {
    throw InvalidDataError("Invalid rawLen in chunked KTREE container.");
  }
  if (compressedLength == 0 || compressedLength > kMaxCompressedBlockSize) {
    throw InvalidDataError("Invalid compLen in chunked KTREE container.");
  }
  // The buffer grows with the bytes that really arrive, never with the declared length alone.
  compressed_.clear();
  constexpr std::size_t kStep = 1048576;
  while (compressed_.size() < compressedLength) {
    const std::size_t before = compressed_.size();
    const std::size_t want = std::min<std::size_t>(kStep, compressedLength - before);
    compressed_.resize(before + want);
    const std::size_t read = file_->ReadFully(std::span(compressed_.data() + before, want));
    if (read < want) throw EndOfStreamError("Truncated chunked KTREE container block.");
  }
  block_.resize(rawLength);
  ZstdFrames::DecompressExact(compressed_, block_, "A block of the chunked KTREE container");
  blockPosition_ = 0;
  total_ += rawLength;
  lastBlockWasShort_ = rawLength < rawBlockSize_;
  return true;
}

}  // namespace kovra
