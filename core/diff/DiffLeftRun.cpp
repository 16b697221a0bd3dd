/*
 * Packs left records into two growing arrays, one of fixed fields and one of text characters.
 * push_back appends a record's texts in a fixed order and notes their lengths, from which the
 * run's readers work out the views again. Conversions to and from DiffFile go through
 * DiffLeftRecord, which owns no text.
 */
#include "core/diff/DiffLeftRun.h"

#include <limits>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

// Room for the texts of a run of paths about as long as a source tree's, with their hashes.
constexpr std::size_t kTextPerRecord = 128;

// Keeps absent and empty apart: an empty text gives a present view of length 0.
std::optional<std::string_view> ViewOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

DiffLeftRecord DiffLeftRecord::Of(const DiffFile& file) {
  return DiffLeftRecord{file.Path,        ViewOf(file.ContentHash), file.Size,
                        file.LastWriteUtcTicks, file.Kind,          ViewOf(file.LinkKind),
                        ViewOf(file.LinkTarget)};
}

DiffFile DiffLeftRecord::ToDiffFile() const {
  const auto copy = [](const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
  };
  DiffFile file;
  file.Path = std::string(Path);
  file.ContentHash = copy(ContentHash);
  file.Size = Size;
  file.LastWriteUtcTicks = LastWriteUtcTicks;
  file.Kind = Kind;
  file.LinkKind = copy(LinkKind);
  file.LinkTarget = copy(LinkTarget);
  return file;
}

void DiffLeftRun::reserve(std::size_t records) {
  records_.reserve(records);
  text_.reserve(records * kTextPerRecord);
}

void DiffLeftRun::clear() noexcept {
  records_.clear();
  text_.clear();
}

void DiffLeftRun::push_back(const DiffFile& file) { push_back(DiffLeftRecord::Of(file)); }

// The texts must be appended in the order operator[] takes them, as only the start of the first is
// stored. With TextAt 100, a path of 3 characters and a hash of 64, the hash begins at 103 and the
// next record at 167.
void DiffLeftRun::push_back(const DiffLeftRecord& file) {
  Record record;
  record.TextAt = text_.size();
  record.Kind = file.Kind;
  record.PathLength = Append(file.Path);
  if (file.ContentHash) {
    record.HashLength = Append(*file.ContentHash);
    record.Present |= kHasHash;
  }
  if (file.LinkKind) {
    record.LinkKindLength = Append(*file.LinkKind);
    record.Present |= kHasLinkKind;
  }
  if (file.LinkTarget) {
    record.LinkTargetLength = Append(*file.LinkTarget);
    record.Present |= kHasLinkTarget;
  }
  if (file.Size) {
    record.Size = *file.Size;
    record.Present |= kHasSize;
  }
  if (file.LastWriteUtcTicks) {
    record.LastWriteUtcTicks = *file.LastWriteUtcTicks;
    record.Present |= kHasTime;
  }
  // Added last, so when Append throws, the run has no half-filled record; characters already
  // appended stay unused, and the next record starts after them.
  records_.push_back(record);
}

std::uint32_t DiffLeftRun::Append(std::string_view text) {
  // Checked before the cast below, which would otherwise cut the length short.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentError("A path, hash or link target of a compared entry is 4 GiB or longer.");
  }
  text_.insert(text_.end(), text.begin(), text.end());
  return static_cast<std::uint32_t>(text.size());
}

}  // namespace kovra
