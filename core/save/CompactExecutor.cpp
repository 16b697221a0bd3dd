#include "core/save/CompactExecutor.h"

#include "core/common/ByteBuffer.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/RegularFileReadStream.h"
#include "core/common/scan/WorkingFolderEntry.h"

namespace kovra {

CompactExecutor::CompactExecutor(IChunkStore* chunkStore, const IHashCalculator* hashCalculator,
                                 IFileMetaCache* cache, ManifestDbSnapshotWriter* manifestWriter,
                                 const FastCdcChunker* chunker, NewChunkCallback onNewChunk,
                                 bool validateExistingChunks, IValidatedChunkSet* validatedSet,
                                 ManifestDbContentPresence* storedContents)
    : chunkStore_(chunkStore),
      hashCalculator_(hashCalculator),
      cache_(cache),
      manifestWriter_(manifestWriter),
      chunker_(chunker),
      onNewChunk_(std::move(onNewChunk)),
      validateExistingChunks_(validateExistingChunks),
      validatedSet_(validatedSet),
      storedContents_(storedContents) {
  if (!chunkStore_) throw ArgumentNullError("Chunk store must not be null.", "chunkStore");
  if (!hashCalculator_) {
    throw ArgumentNullError("Hash calculator must not be null.", "hashCalculator");
  }
  if (!cache_) throw ArgumentNullError("File-metadata cache must not be null.", "cache");
  if (!manifestWriter_) {
    throw ArgumentNullError("Manifest writer must not be null.", "manifestWriter");
  }
  if (!chunker_) throw ArgumentNullError("Chunker must not be null.", "chunker");
}

const char* CompactExecutor::SkipReasonOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::Vanished:
      return WorkingFolderEntry::kVanished;
    case Outcome::NoLongerAFile:
      return WorkingFolderEntry::kNoLongerAFile;
    case Outcome::PathTooLong:
      return WorkingFolderEntry::kPathTooLong;
    case Outcome::Saved:
      break;
  }
  return "special_other";
}

CompactExecutor::Outcome CompactExecutor::ProcessFile(
    const WorkingFolderFileItem& item, bool mustProcess,
    const std::optional<FileMetaCacheEntry>& cached,
    std::vector<ManifestDbSnapshotWriter::ContentOp>& contents, std::stop_token stop) {
  if (!mustProcess && cached) {
    contents.push_back({cached->contentHash, item.Length, cached->chunks});
    ReportCompleted({item.LogicalPath, cached->contentHash, item.Length, item.LastWriteTimeUtc});
    return Outcome::Saved;
  }

  ThrowIfCancellationRequested(stop);
  std::optional<RegularFileReadStream> opened;
  try {
    opened.emplace(item.PhysicalPath, item.Folder ? item.Folder->Fd() : AT_FDCWD);
  } catch (const FileNotFoundError&) {
    return Outcome::Vanished;  // deleted since the walk saw it (ENOENT)
  } catch (const DirectoryNotFoundError&) {
    return Outcome::Vanished;  // a folder on its path was deleted or replaced (ENOTDIR)
  } catch (const NotARegularFileError&) {
    // Replaced by a link, a folder or a FIFO since the walk saw it: what stands there now is no
    // file, and the walk of the next save finds it as what it is.
    return Outcome::NoLongerAFile;
  } catch (const PathTooLongError&) {
    return Outcome::PathTooLong;  // listed in a folder the walk could not keep open for it
  }
  RegularFileReadStream& stream = *opened;
  const auto contentHasher = hashCalculator_->CreateIncrementalHasher();
  std::vector<ChunkRef> chunks;
  std::int64_t bytesRead = 0;
  const auto sequence = chunker_->Chunk(stream, stop);
  while (std::optional<ChunkBlock> block = sequence->Next()) {
    contentHasher->Append(block->Data);
    const IChunkStore::StoreResult stored = chunkStore_->StoreChunk(block->Data, stop);
    if (!stored.Created && validateExistingChunks_ && validatedSet_ != nullptr) {
      ValidateExistingChunkOnceAndRepairIfBroken(stored.Ref.ChunkId, block->Data, stop);
    }
    if (stored.Created && onNewChunk_) onNewChunk_(stored.Ref.ChunkId);
    chunks.push_back(ChunkRef{stored.Ref.ChunkId, block->Offset, block->Length});
    bytesRead += block->Length;
  }
  const std::string contentHash = contentHasher->FinalizeHexAndReset();

  // The length is what was read, never the walk's figure, so length, hash and chunks describe
  // the same bytes. The time is the one the walk saw before reading: a file written to while it
  // was read has a newer time by now, so the next save finds the cache stale and reads it again.
  cache_->Upsert(FileMetaCacheEntry{item.LogicalPath, bytesRead, item.LastWriteTimeUtc,
                                    contentHash, chunks},
                 stop);
  contents.push_back({contentHash, bytesRead, std::move(chunks)});
  ReportCompleted({item.LogicalPath, contentHash, bytesRead, item.LastWriteTimeUtc});
  return Outcome::Saved;
}

void CompactExecutor::ReportCompleted(const CompletedFile& file) const {
  if (fileCompleted_) fileCompleted_(std::span(&file, 1));
}

void CompactExecutor::QueueContents(std::vector<ManifestDbSnapshotWriter::ContentOp>& contents) {
  if (!contents.empty()) manifestWriter_->AddContents(contents);
  contents.clear();
}

void CompactExecutor::ReuseCached(std::span<const WorkingFolderFileItem* const> items,
                                  std::vector<FileMetaCacheEntry>& cached,
                                  std::vector<ManifestDbSnapshotWriter::ContentOp>& contents) {
  std::vector<bool> stored;
  // A file taken from the cache was saved before, so its content is almost always stored. The
  // writer is a single thread that every save waits for; the workers find the stored contents
  // among themselves and hand it only the others.
  if (storedContents_ != nullptr) {
    std::vector<std::string> hashes;
    hashes.reserve(cached.size());
    for (const FileMetaCacheEntry& entry : cached) hashes.push_back(entry.contentHash);
    try {
      stored = storedContents_->FindStored(hashes);
    } catch (...) {
      // Only speed is lost: the writer's INSERT OR IGNORE finds the rows present itself.
      stored.clear();
    }
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!stored.empty() && stored[i]) continue;
    contents.push_back({cached[i].contentHash, items[i]->Length, std::move(cached[i].chunks)});
  }
  if (!fileCompleted_) return;
  std::vector<CompletedFile> files;
  files.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    files.push_back({items[i]->LogicalPath, cached[i].contentHash, items[i]->Length,
                     items[i]->LastWriteTimeUtc});
  }
  fileCompleted_(files);
}

void CompactExecutor::ValidateExistingChunkOnceAndRepairIfBroken(
    const std::string& chunkId, std::span<const std::uint8_t> chunkBytes, std::stop_token stop) {
  if (validatedSet_ == nullptr || !validatedSet_->TryMarkValidated(chunkId)) return;
  bool broken = false;
  try {
    // Loading checks the stored bytes against the id; the bytes themselves are not needed, so
    // each thread reuses one buffer for them.
    thread_local ByteBuffer buffer;
    chunkStore_->LoadChunkInto(chunkId, buffer, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (...) {
    broken = true;
  }
  if (broken) chunkStore_->RepairChunk(chunkId, chunkBytes, stop);
}

}  // namespace kovra
