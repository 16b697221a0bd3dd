#include "core/cas/filemeta/FileMetaCacheEntry.h"

#include <fmt/format.h>

#include "core/common/UtcTicks.h"

namespace kovra {

std::string FileMetaCacheEntry::ToString() const {
  std::string chunkText;
  for (const ChunkRef& chunk : chunks) {
    if (!chunkText.empty()) chunkText += ", ";
    chunkText += fmt::format("({}, {}, {})", chunk.ChunkId, chunk.Offset, chunk.Length);
  }
  // Ticks outside the calendar cannot be shown as a date; show the raw count instead.
  const std::string time = lastWriteTimeUtc >= 0 && lastWriteTimeUtc <= UtcTicks::kMaxTicks
                               ? UtcTicks::FormatRoundTrip(lastWriteTimeUtc)
                               : fmt::format("{} ticks", lastWriteTimeUtc);
  return fmt::format(
      "FileMetaCacheEntry {{ LogicalPath = {}, Length = {}, LastWriteTimeUtc = {}, ContentHash = {}, "
      "Chunks = [{}] }}",
      logicalPath, length, time, contentHash, chunkText);
}

}  // namespace kovra
