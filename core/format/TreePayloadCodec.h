#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/IReadStream.h"

namespace kovra {

// The KTREE version 1 tree payload: one directory's entries, sorted by name. The BLAKE3 hash of
// the exact payload bytes is the directory's tree hash, so every byte written here is part of the
// repository's identity. Layout (integers little-endian, texts as LEB128 byte count + UTF-8):
//   "KTREE", version 1, entry count (LEB128), then per entry:
//   kind (1 file, 2 directory, 3 symbolic link), name, A (content hash / child tree hash / link
//   kind), then for files I1 (length) and I2 (last-write UTC ticks) as 8 bytes each, for links B
//   (target).
// Stateless and thread-safe; each enumerator belongs to one reader.
class TreePayloadCodec {
 public:
  static constexpr std::uint8_t kKindFile = 1;
  static constexpr std::uint8_t kKindDirectory = 2;
  static constexpr std::uint8_t kKindSymlink = 3;

  // One decoded entry. `B` is present for symbolic links only; I1 and I2 are 0 for non-files.
  struct TreeEntry {
    std::uint8_t Kind = 0;
    std::string Name;
    std::string A;
    std::optional<std::string> B;
    std::int64_t I1 = 0;
    std::int64_t I2 = 0;
    bool operator==(const TreeEntry&) const = default;
  };

  struct Header {
    std::uint8_t Version = 0;
    std::uint32_t EntryCount = 0;
    std::size_t EntriesOffset = 0;
  };

  // The payload of a copy of `entries` sorted with CompareNames. Names and texts that are not
  // valid UTF-8 are written with U+FFFD in place of each invalid sequence. Throws
  // InvalidOperationError "Unknown tree entry kind '<k>'." for a kind other than 1 to 3, and
  // ArgumentError for a name that is not a single path segment (see IsValidEntryName): such a
  // name could later become a path outside a restore target.
  static std::vector<std::uint8_t> EncodePayload(std::span<const TreeEntry> entries,
                                                 bool caseSensitive);
  // Case-sensitive: ordinal by UTF-16 code units. Otherwise by simple upper-case forms first,
  // with the ordinal order as the tie-break. Negative, zero or positive.
  static int CompareNames(std::string_view a, std::string_view b, bool caseSensitive);
  // A name one directory entry may carry: not empty, not "." or "..", without "/" or NUL.
  static bool IsValidEntryName(std::string_view name);

  // Reads magic, version (not tested) and count; no result for a malformed header.
  static std::optional<Header> TryReadHeader(std::span<const std::uint8_t> payload);
  static std::optional<std::uint32_t> TryGetEntryCount(std::span<const std::uint8_t> payload);
  // Appends every entry to `output`; false for a header other than KTREE version 1, a truncated
  // or malformed entry, or an invalid name. Entries decoded before a failure stay in `output`.
  // Bytes after the last entry are ignored.
  static bool TryEnumerateEntries(std::span<const std::uint8_t> payload,
                                  std::vector<TreeEntry>& output);

  // Forward reader over a payload in memory that the caller keeps alive. Test IsValid after
  // construction and HasFailed after the last MoveNext.
  class TreeEntryEnumerator {
   public:
    explicit TreeEntryEnumerator(std::span<const std::uint8_t> payload);
    // The next entry; false at the end, or on a malformed entry (then HasFailed is set).
    bool MoveNext(TreeEntry& entry);
    bool IsValid() const noexcept { return valid_; }
    bool HasFailed() const noexcept { return failed_; }

   private:
    std::span<const std::uint8_t> payload_;
    std::size_t offset_ = 0;
    std::uint32_t remaining_ = 0;
    bool valid_ = false;
    bool failed_ = false;
  };

  // Forward reader over a stream (never seeks); memory stays at one buffer whatever the payload's
  // size. The stream must outlive the enumerator. Errors of the stream propagate from the
  // constructor and MoveNext; malformed bytes only set HasFailed.
  class TreeEntryStreamEnumerator {
   public:
    static constexpr std::size_t kMinBufferSize = 4096;
    TreeEntryStreamEnumerator(IReadStream& stream, std::size_t bufferSize);
    bool MoveNext(TreeEntry& entry);
    bool IsValid() const noexcept { return valid_; }
    bool HasFailed() const noexcept { return failed_; }

   private:
    friend class StreamPayloadSource;
    bool Refill();

    IReadStream& stream_;
    std::vector<std::uint8_t> buffer_;
    std::size_t position_ = 0;
    std::size_t end_ = 0;
    std::uint32_t remaining_ = 0;
    bool valid_ = false;
    bool failed_ = false;
  };
};

}  // namespace kovra
