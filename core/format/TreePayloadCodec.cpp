/*
 * Writes a directory's entries as one KTREE payload and reads them back from memory. Encoding
 * validates and sorts the names first, then appends header and entries to a growing byte buffer;
 * equal entries must give equal bytes, so order and text repair are part of the format. Reading
 * goes through a byte source that shares its offset with its owner: the header parser finds where
 * the entries start, and the enumerator decodes from there until the count reaches zero or an
 * entry fails.
 */
#include "core/format/TreePayloadCodec.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"
#include "core/common/SimpleCaseFolding.h"
#include "core/common/Utf16Order.h"
#include "core/common/Utf8Text.h"
#include "core/format/TreeEntryDecoding.h"

namespace kovra {
namespace {

constexpr char kMagic[] = {'K', 'T', 'R', 'E', 'E'};
constexpr std::uint8_t kVersion = 1;

class PayloadBuffer {
 public:
  PayloadBuffer() { bytes_.reserve(512); }
  void Byte(std::uint8_t value) { bytes_.push_back(value); }
  // Emits seven bits per byte, lowest first, with the high bit set on every byte but the last. For
  // 300 the first byte is 0xAC (0x2C plus the flag) and the rest, 2, follows as 0x02.
  void Varint32(std::uint32_t value) {
    while (value >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(value));
  }
  void Int64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  }
  void Text(std::string_view text) {
    // The length prefix must count the repaired bytes, since U+FFFD takes three bytes where the
    // invalid input may have taken one.
    const std::string valid = Utf8Text::ReplaceInvalid(text);
    Varint32(static_cast<std::uint32_t>(valid.size()));
    bytes_.insert(bytes_.end(), valid.begin(), valid.end());
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

class MemorySource {
 public:
  // The offset is a reference because MoveNext builds a new source for each entry; the position
  // has to survive in the enumerator.
  MemorySource(std::span<const std::uint8_t> bytes, std::size_t& offset)
      : bytes_(bytes), offset_(offset) {}
  bool ReadByte(std::uint8_t& byte) {
    if (offset_ >= bytes_.size()) return false;
    byte = bytes_[offset_++];
    return true;
  }
  bool ReadString(std::uint32_t length, std::string& text) {
    // Compared by subtraction: the offset never passes the end, so this cannot wrap, whereas
    // adding a large length to the offset could on a 32-bit size_t.
    if (length > bytes_.size() - offset_) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + offset_), length);
    offset_ += length;
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t& offset_;
};

// Utf16Order::Compare, answered from the first byte where the names part when that byte is
// ASCII in both, or when one name ends there and the other goes on with an ASCII byte, as
// neighbouring names in a tree nearly always do. No multi-byte sequence can run across an ASCII
// byte, so the bytes before it decode alike in both names and it decides the order alone.
int CompareOrdinal(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t at = 0;
  while (at < common && a[at] == b[at]) ++at;
  const bool aGoesOn = at < a.size();
  const bool bGoesOn = at < b.size();
  if (!aGoesOn && !bGoesOn) return 0;
  // Plain char may be signed, and a lead byte such as 0xC3 would then be negative and pass the
  // ASCII tests below.
  const auto next = [&](std::string_view text) { return static_cast<unsigned char>(text[at]); };
  if (!aGoesOn) return next(b) < 0x80 ? -1 : Utf16Order::Compare(a, b);
  if (!bGoesOn) return next(a) < 0x80 ? 1 : Utf16Order::Compare(a, b);
  if (next(a) < 0x80 && next(b) < 0x80) return next(a) < next(b) ? -1 : 1;
  // Byte order is not enough here: U+FF5E starts with byte 0xEF and U+1F600 with 0xF0, yet in
  // UTF-16 the latter starts with 0xD83D and sorts first.
  return Utf16Order::Compare(a, b);
}

}  // namespace

std::vector<std::uint8_t> TreePayloadCodec::EncodePayload(std::span<const TreeEntry> entries,
                                                          bool caseSensitive) {
  if (entries.size() > 0x7FFFFFFFu) {
    throw ArgumentOutOfRangeError("A tree payload holds at most 2,147,483,647 entries.",
                                  "entries");
  }
  // Names are sorted in the form they are written in, so a replaced invalid byte sorts as U+FFFD
  // exactly as every reader will see it.
  std::vector<std::pair<std::string, const TreeEntry*>> sorted;
  // Pairs hold pointers into the caller's span, so sorting moves only the repaired names and never
  // copies whole entries.
  sorted.reserve(entries.size());
  for (const TreeEntry& entry : entries) {
    if (!IsValidEntryName(entry.Name)) {
      throw ArgumentError(fmt::format("Tree entry name '{}' is not a single path segment.",
                                      entry.Name),
                          "entries");
    }
    sorted.emplace_back(Utf8Text::ReplaceInvalid(entry.Name), &entry);
  }
  // Stable, so entries whose names compare equal keep their input order; duplicates are written,
  // not rejected.
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto& a, const auto& b) {
    return CompareNames(a.first, b.first, caseSensitive) < 0;
  });

  PayloadBuffer out;
  for (const char c : kMagic) out.Byte(static_cast<std::uint8_t>(c));
  out.Byte(kVersion);
  out.Varint32(static_cast<std::uint32_t>(sorted.size()));
  for (const auto& [name, entry] : sorted) {
    if (entry->Kind < kKindFile || entry->Kind > kKindSymlink) {
      throw InvalidOperationError(fmt::format("Unknown tree entry kind '{}'.", entry->Kind));
    }
    out.Byte(entry->Kind);
    out.Text(name);
    out.Text(entry->A);
    if (entry->Kind == kKindFile) {
      out.Int64(entry->I1);
      out.Int64(entry->I2);
    } else if (entry->Kind == kKindSymlink) {
      // A link without a target is written as an empty text and therefore reads back with `B`
      // present but empty.
      out.Text(entry->B.value_or(std::string()));
    }
  }
  return out.Take();
}

int TreePayloadCodec::CompareNames(std::string_view a, std::string_view b, bool caseSensitive) {
  // A folded difference decides at once. "readme" and "README" fold alike, so the ordinal
  // comparison puts "README" first ('R' is 0x52, 'r' is 0x72); without it their order would depend
  // on the input.
  if (!caseSensitive) {
    const int folded = SimpleCaseFolding::CompareIgnoreCase(a, b);
    if (folded != 0) return folded;
  }
  return CompareOrdinal(a, b);
}

bool TreePayloadCodec::IsValidEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<TreePayloadCodec::Header> TreePayloadCodec::TryReadHeader(
    std::span<const std::uint8_t> payload) {
  // Five magic bytes plus the version; testing the size first keeps memcmp and the version read
  // within the payload.
  if (payload.size() < 6 || std::memcmp(payload.data(), kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  Header header;
  header.Version = payload[5];
  std::size_t offset = 6;
  MemorySource source(payload, offset);
  if (!tree_decoding::ReadVarint32(source, header.EntryCount)) return std::nullopt;
  // Reading the count advanced `offset` through the source. A count of 300 takes two bytes, so the
  // entries then start at 8.
  header.EntriesOffset = offset;
  return header;
}

std::optional<std::uint32_t> TreePayloadCodec::TryGetEntryCount(
    std::span<const std::uint8_t> payload) {
  const auto header = TryReadHeader(payload);
  if (!header) return std::nullopt;
  return header->EntryCount;
}

bool TreePayloadCodec::TryEnumerateEntries(std::span<const std::uint8_t> payload,
                                           std::vector<TreeEntry>& output) {
  TreeEntryEnumerator entries(payload);
  // Reused after each move: decoding resets or overwrites every field that belongs to the next
  // entry's kind.
  TreeEntry entry;
  while (entries.MoveNext(entry)) output.push_back(std::move(entry));
  return entries.IsValid() && !entries.HasFailed();
}

TreePayloadCodec::TreeEntryEnumerator::TreeEntryEnumerator(std::span<const std::uint8_t> payload)
    : payload_(payload) {
  const auto header = TryReadHeader(payload);
  // The version is tested here because TryReadHeader accepts any value.
  if (!header || header->Version != kVersion) {
    failed_ = true;
    return;
  }
  offset_ = header->EntriesOffset;
  remaining_ = header->EntryCount;
  valid_ = true;
}

bool TreePayloadCodec::TreeEntryEnumerator::MoveNext(TreeEntry& entry) {
  if (!valid_ || remaining_ == 0) return false;
  MemorySource source(payload_, offset_);
  if (tree_decoding::DecodeEntry(source, entry) != tree_decoding::DecodeResult::Ok) {
    // Clears half-decoded fields so the caller cannot mistake them for an entry. Dropping `valid_`
    // as well makes every later call return false.
    entry = {};
    failed_ = true;
    valid_ = false;
    remaining_ = 0;
    return false;
  }
  --remaining_;
  return true;
}

}  // namespace kovra
