#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cas/filemeta/FileMetaCacheEntry.h"

namespace kovra {

// Turns the stored columns of one `file_meta_cache` row into an entry a save may trust, or into a
// miss. A save that trusts an entry records its hash and chunks without reading the file, so a
// row that cannot be decoded in full is a miss (costing one re-hash), never an error and never a
// guess: the time must be a real instant, the content hash and every chunk id 64 upper-case
// hexadecimal digits (chunk ids become file names in the chunk store), and the chunks must cover
// the file's length from offset 0 without gap or overlap. Pure functions, safe from any thread.
class FileMetaRowDecoder {
 public:
  // A complete row: the time from `last_write_utc_ticks`, the chunks from `chunks_blob`.
  static std::optional<FileMetaCacheEntry> FromTicksAndBlob(std::string logicalPath,
                                                            std::int64_t length,
                                                            std::string contentHash,
                                                            std::int64_t ticks,
                                                            std::span<const std::uint8_t> blob);
  // A legacy row: the time from `last_write_utc`, the chunks from `chunks_json`.
  static std::optional<FileMetaCacheEntry> FromText(std::string logicalPath, std::int64_t length,
                                                    std::string_view lastWriteText,
                                                    std::string contentHash,
                                                    std::string_view chunksJson);

  // The `last_write_utc` text: "2025-03-01T14:25:01.0070000Z".
  static std::string FormatLastWriteText(std::int64_t ticks);
  // Reads an ISO 8601 date and time as other writers may have stored it: "yyyy-MM-dd", then
  // optionally "T" or a blank and "HH:mm[:ss[.fraction]]", then optionally "Z" or an offset
  // "+HH:mm", "+HHmm" or "+HH" (or "-"). A time without zone is UTC; one with an offset is
  // converted to UTC. Blank, unparsable or out-of-range text gives no result.
  static std::optional<std::int64_t> TryParseLastWriteText(std::string_view text);

  // Whether `text` is 64 upper-case hexadecimal digits, the form of every hash the store writes.
  static bool IsHashText(std::string_view text);
};

}  // namespace kovra
