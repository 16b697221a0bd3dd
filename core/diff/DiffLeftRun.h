#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/cas/manifestdb/DiffEntryKind.h"
#include "core/diff/DiffFile.h"

namespace kovra {

// One left record as the comparison reads it from a DiffLeftRun: the texts are views into the
// run, valid while the run lives and is neither changed nor cleared. What a DiffFile holds but
// the comparison never reads (the hash algorithm) is left out.
struct DiffLeftRecord {
  std::string_view Path;
  std::optional<std::string_view> ContentHash;
  std::optional<std::int64_t> Size;
  std::optional<std::int64_t> LastWriteUtcTicks;
  DiffEntryKind Kind = DiffEntryKind::RegularFile;
  std::optional<std::string_view> LinkKind;
  std::optional<std::string_view> LinkTarget;

  // A view of `file`, valid while `file` lives and is not changed.
  static DiffLeftRecord Of(const DiffFile& file);
  // A DiffFile holding copies of the texts; no hash algorithm.
  DiffFile ToDiffFile() const;
};

// A run of left records kept for a comparison: the fixed fields of every record in one array and
// all its texts in one buffer. A comparison with the working folder holds the whole snapshot side
// until the working side is hashed: held as DiffFile values, the records would take some 390
// bytes and three heap blocks each, every block freed on its own at the end, after the output
// is complete. Here 256 records are a few blocks, under 200 bytes a record. Moving a run keeps
// its texts where they are, so views of them stay valid across moves. Named as the standard
// containers are, so that RunReadAhead fills it as it would a vector.
class DiffLeftRun {
 public:
  std::size_t size() const noexcept { return records_.size(); }
  bool empty() const noexcept { return records_.empty(); }
  void reserve(std::size_t records);
  // Empties the run and keeps its memory for the next records.
  void clear() noexcept;
  // Copies what the comparison reads of `file` to the end of the run. Throws ArgumentError for
  // a text of 4 GiB or more.
  void push_back(const DiffFile& file);
  void push_back(const DiffLeftRecord& file);

  DiffLeftRecord operator[](std::size_t at) const noexcept {
    const Record& record = records_[at];
    const char* next = text_.data() + record.TextAt;
    const auto take = [&next](std::uint32_t length) {
      const std::string_view text(next, length);
      next += length;
      return text;
    };
    DiffLeftRecord view;
    view.Path = take(record.PathLength);
    view.Kind = record.Kind;
    if (record.Present & kHasHash) view.ContentHash = take(record.HashLength);
    if (record.Present & kHasLinkKind) view.LinkKind = take(record.LinkKindLength);
    if (record.Present & kHasLinkTarget) view.LinkTarget = take(record.LinkTargetLength);
    if (record.Present & kHasSize) view.Size = record.Size;
    if (record.Present & kHasTime) view.LastWriteUtcTicks = record.LastWriteUtcTicks;
    return view;
  }
  // The path of record `at` alone, for the loops that read nothing else.
  std::string_view PathAt(std::size_t at) const noexcept {
    const Record& record = records_[at];
    return {text_.data() + record.TextAt, record.PathLength};
  }
  // Asks for the fixed fields of record `at`, changing nothing.
  void Prefetch(std::size_t at) const noexcept { __builtin_prefetch(&records_[at]); }

 private:
  // Which optional fields a record has.
  static constexpr std::uint8_t kHasHash = 1;
  static constexpr std::uint8_t kHasSize = 2;
  static constexpr std::uint8_t kHasTime = 4;
  static constexpr std::uint8_t kHasLinkKind = 8;
  static constexpr std::uint8_t kHasLinkTarget = 16;

  // The record's texts lie one after the other from TextAt: path, content hash, link kind, link
  // target. Present tells which optional fields the record has.
  struct Record {
    std::size_t TextAt = 0;
    std::uint32_t PathLength = 0;
    std::uint32_t HashLength = 0;
    std::uint32_t LinkKindLength = 0;
    std::uint32_t LinkTargetLength = 0;
    std::int64_t Size = 0;
    std::int64_t LastWriteUtcTicks = 0;
    DiffEntryKind Kind = DiffEntryKind::RegularFile;
    std::uint8_t Present = 0;
  };

  std::uint32_t Append(std::string_view text);

  std::vector<Record> records_;
  // A vector, not a string: a short string keeps its characters inside itself, and moving it
  // would move them away from the views handed out.
  std::vector<char> text_;
};

}  // namespace kovra
