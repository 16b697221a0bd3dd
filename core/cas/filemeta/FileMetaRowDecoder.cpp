#include "core/cas/filemeta/FileMetaRowDecoder.h"

#include <utility>

#include "core/cas/filemeta/ChunkListJson.h"
#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/UtcTicks.h"

namespace kovra {
namespace {

bool ChunksCoverLength(const std::vector<ChunkRef>& chunks, std::int64_t length) {
  std::int64_t next = 0;
  for (const ChunkRef& chunk : chunks) {
    if (chunk.Offset != next || chunk.Length <= 0 || !FileMetaRowDecoder::IsHashText(chunk.ChunkId)) {
      return false;
    }
    next += chunk.Length;
    if (next > length) return false;
  }
  return next == length;
}

std::optional<FileMetaCacheEntry> Checked(FileMetaCacheEntry entry) {
  if (entry.length < 0 || entry.lastWriteTimeUtc < 0 || entry.lastWriteTimeUtc > UtcTicks::kMaxTicks ||
      !FileMetaRowDecoder::IsHashText(entry.contentHash) ||
      !ChunksCoverLength(entry.chunks, entry.length)) {
    return std::nullopt;
  }
  return entry;
}

// Reads `count` digits at `at`; advances `at` on success.
std::optional<int> Digits(std::string_view text, std::size_t& at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  at += count;
  return value;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<FileMetaCacheEntry> FileMetaRowDecoder::FromTicksAndBlob(
    std::string logicalPath, std::int64_t length, std::string contentHash, std::int64_t ticks,
    std::span<const std::uint8_t> blob) {
  auto chunks = ChunkListJson::TryDeserialize(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  if (!chunks) return std::nullopt;
  return Checked({std::move(logicalPath), length, ticks, std::move(contentHash), std::move(*chunks)});
}

std::optional<FileMetaCacheEntry> FileMetaRowDecoder::FromText(std::string logicalPath,
                                                               std::int64_t length,
                                                               std::string_view lastWriteText,
                                                               std::string contentHash,
                                                               std::string_view chunksJson) {
  const auto ticks = TryParseLastWriteText(lastWriteText);
  if (!ticks) return std::nullopt;
  auto chunks = ChunkListJson::TryDeserialize(chunksJson);
  if (!chunks) return std::nullopt;
  return Checked({std::move(logicalPath), length, *ticks, std::move(contentHash), std::move(*chunks)});
}

std::string FileMetaRowDecoder::FormatLastWriteText(std::int64_t ticks) {
  return UtcTicks::FormatRoundTrip(ticks);
}

std::optional<std::int64_t> FileMetaRowDecoder::TryParseLastWriteText(std::string_view text) {
  text = AsciiText::Trim(text);
  UtcDateTime time;
  std::size_t at = 0;
  const auto year = Digits(text, at, 4);
  if (!year || !Expect(text, at, '-')) return std::nullopt;
  const auto month = Digits(text, at, 2);
  if (!month || !Expect(text, at, '-')) return std::nullopt;
  const auto day = Digits(text, at, 2);
  if (!day) return std::nullopt;
  time.year = *year;
  time.month = *month;
  time.day = *day;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    const auto hour = Digits(text, at, 2);
    if (!hour || !Expect(text, at, ':')) return std::nullopt;
    const auto minute = Digits(text, at, 2);
    if (!minute) return std::nullopt;
    time.hour = *hour;
    time.minute = *minute;
    if (at < text.size() && text[at] == ':') {
      ++at;
      const auto second = Digits(text, at, 2);
      if (!second) return std::nullopt;
      time.second = *second;
      if (at < text.size() && text[at] == '.') {
        ++at;
        // Seven digits are 100 ns; finer digits cannot be kept and are dropped.
        std::int64_t scale = UtcTicks::kTicksPerSecond;
        const std::size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          scale /= 10;
          time.fractionTicks += (text[at] - '0') * scale;
          ++at;
        }
        if (at == first) return std::nullopt;
      }
    }
  }
  std::int64_t offsetTicks = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    const auto hours = Digits(text, at, 2);
    if (!hours) return std::nullopt;
    int minutes = 0;
    if (at < text.size()) {
      Expect(text, at, ':');
      const auto parsed = Digits(text, at, 2);
      if (!parsed) return std::nullopt;
      minutes = *parsed;
    }
    if (*hours > 14 || minutes > 59) return std::nullopt;
    offsetTicks = sign * (*hours * 60LL + minutes) * 60 * UtcTicks::kTicksPerSecond;
  }
  if (at != text.size()) return std::nullopt;
  std::int64_t ticks = 0;
  try {
    ticks = UtcTicks::FromDateTime(time);
  } catch (const ArgumentOutOfRangeError&) {
    return std::nullopt;
  }
  ticks -= offsetTicks;
  if (ticks < 0 || ticks > UtcTicks::kMaxTicks) return std::nullopt;
  return ticks;
}

bool FileMetaRowDecoder::IsHashText(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace kovra
