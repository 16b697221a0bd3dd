/*
 * Derives a source's identity by feeding a header and one line per chunk to an incremental BLAKE3
 * hasher, so the whole text is never held in memory.
 */
#include "core/repair/codec/RepairSourceFingerprint.h"

#include <algorithm>
#include <vector>

#include "core/common/Blake3HashCalculator.h"

namespace kovra {

std::string RepairSourceFingerprint::Compute(const RepairSourceChunkSet& source) {
  std::vector<const RepairSourceChunk*> chunks;
  // Sorts pointers, as the source is const and its strings need no copy. The result thus does not
  // depend on the order of the list.
  for (const auto& chunk : source.Chunks) chunks.push_back(&chunk);
  std::stable_sort(chunks.begin(), chunks.end(), [](const auto* a, const auto* b) {
    return a->SourceChunkHash < b->SourceChunkHash;
  });

  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  AppendUtf8(hasher, "kovra-repair-source-fingerprint-v1\n");
  AppendUtf8(hasher, "space=" + source.Snapshot.Space);
  // Each piece starts with the newline that ends the line before it.
  AppendUtf8(hasher, "\nsource_snapshot_id=" + source.Snapshot.SnapshotId);
  AppendUtf8(hasher, "\nsource_chunk_count=" + std::to_string(chunks.size()) + "\n");
  for (const auto* chunk : chunks) {
    AppendUtf8(hasher,
               chunk->SourceChunkHash + " " + std::to_string(chunk->SourceChunkLength) + "\n");
  }
  return hasher.FinalizeHexAndReset();
}

void RepairSourceFingerprint::AppendUtf8(IIncrementalHasher& hasher, std::string_view text) {
  hasher.Append(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace kovra
