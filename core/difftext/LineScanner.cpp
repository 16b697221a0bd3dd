#include "core/difftext/LineScanner.h"

#include <algorithm>

#include "core/difftext/LineIndexBuilder.h"

namespace kovra {
namespace {

// The index is reserved for one line per this many bytes of the file, never for more lines than
// the cap: reserved room is only address space until lines fill it, while growing the index as it
// fills copies it and touches twice the memory.
constexpr std::int64_t kReservedBytesPerLine = 16;
constexpr std::int64_t kMaxReservedLines = 1 << 22;

}  // namespace

LineScanner::LineScanner(std::int64_t maxLines, std::int64_t expectedBytes)
    : limit_(maxLines > 0 && maxLines < LineIndexBuilder::kMaxIndexableLines
                 ? maxLines
                 : LineIndexBuilder::kMaxIndexableLines),
      hash_(LineIndexBuilder::kFnvOffsetBasis) {
  lines_.reserve(static_cast<std::size_t>(std::min(
      {limit_, std::max<std::int64_t>(expectedBytes, 0) / kReservedBytesPerLine + 1,
       kMaxReservedLines})));
}

bool LineScanner::Scan(const std::uint8_t* bytes, std::size_t size) {
  received_ += static_cast<std::int64_t>(size);
  if (Stopped()) return false;
  const std::uint8_t* at = bytes;
  const std::uint8_t* const end = bytes + size;
  if (afterCr_ && at < end) {
    afterCr_ = false;
    if (*at == '\n') {  // the LF of a CRLF terminator split over two pieces
      ++at;
      ++position_;
      lineStart_ = position_;
    }
  }
  while (at < end) {
    // The bytes of the line up to its terminator, a NUL or the end of the piece.
    const std::uint8_t* const runStart = at;
    std::uint64_t runHash = hash_;
    while (at < end) {
      const std::uint8_t byte = *at;
      if (byte <= '\r' && (byte == '\n' || byte == '\r' || byte == 0)) break;
      runHash = (runHash ^ byte) * LineIndexBuilder::kFnvPrime;
      ++at;
    }
    hash_ = runHash;
    lineLength_ += at - runStart;
    position_ += at - runStart;
    if (at == end) break;
    const std::uint8_t byte = *at++;
    if (byte == 0) {
      binary_ = true;
      return false;
    }
    if (!AddLine()) return false;
    ++position_;
    lineStart_ = position_;
    lineLength_ = 0;
    hash_ = LineIndexBuilder::kFnvOffsetBasis;
    if (byte == '\r') {
      if (at == end) {
        afterCr_ = true;
      } else if (*at == '\n') {  // the LF of a CRLF terminator
        ++at;
        ++position_;
        lineStart_ = position_;
      }
    }
  }
  return true;
}

LineIndexBuildResult LineScanner::Finish(const ConfinedFile& file) && {
  if (!Stopped() && lineLength_ > 0) AddLine();
  LineIndexBuildResult result;
  if (binary_) {
    result.IsBinary = true;
    result.LineCount = LineCount();
  } else if (tooMany_) {
    result.TooManyLines = true;
    result.LineCount = limit_ + 1;
  } else {
    result.LineCount = LineCount();
    result.Index = LineIndex{file, std::move(lines_)};
  }
  return result;
}

// Appends the current line, or stops the scan when it would pass the limit.
bool LineScanner::AddLine() {
  if (LineCount() >= limit_) {
    tooMany_ = true;
    return false;
  }
  lines_.push_back(LineInfo{lineStart_, lineLength_, hash_});
  return true;
}

}  // namespace kovra
