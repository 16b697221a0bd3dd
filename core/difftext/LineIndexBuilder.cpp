#include "core/difftext/LineIndexBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/common/Cancellation.h"
#include "core/common/FileErrors.h"
#include "core/common/ProgressThrottle.h"

namespace kovra {
namespace {

constexpr std::size_t kLineIndexReadSize = 1 << 20;
// The index is reserved for one line per this many bytes of the file, never for more lines than
// the cap: reserved room is only address space until lines fill it, while growing the index as it
// fills copies it and touches twice the memory.
constexpr std::int64_t kReservedBytesPerLine = 16;
constexpr std::int64_t kMaxReservedLines = 1 << 22;

}  // namespace

LineIndexBuildResult LineIndexBuilder::Build(const ConfinedFile& file, std::int64_t maxLines,
                                             DiffTextProgressPhase phase,
                                             IProgressSink<DiffTextProgress>* sink,
                                             std::stop_token stop) {
  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  const std::int64_t limit =
      maxLines > 0 && maxLines < kMaxIndexableLines ? maxLines : kMaxIndexableLines;
  const UniqueFd fd = file.OpenForReading();
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    FileErrors::ThrowForErrno(errno, "read the file", file.FullPath());
  }
  const std::int64_t totalBytes = static_cast<std::int64_t>(info.st_size);

  std::vector<LineInfo> lines;
  lines.reserve(static_cast<std::size_t>(
      std::min({limit, totalBytes / kReservedBytesPerLine + 1, kMaxReservedLines})));
  const auto progress = [&](std::int64_t position) {
    DiffTextProgress value;
    value.Phase = phase;
    value.CurrentBytes = position;
    value.TotalBytes = totalBytes;
    value.Lines = static_cast<std::int64_t>(lines.size());
    return value;
  };
  throttle.Forward(sink, progress(0), true);

  std::int64_t position = 0;
  std::int64_t lineStart = 0;
  std::int64_t lineLength = 0;
  std::uint64_t hash = kFnvOffsetBasis;
  bool afterCr = false;
  LineIndexBuildResult refused;
  // Appends the current line, or fills `refused` when it would pass the limit.
  const auto addLine = [&]() {
    if (static_cast<std::int64_t>(lines.size()) + 1 > limit) {
      refused.TooManyLines = true;
      refused.LineCount = static_cast<std::int64_t>(lines.size()) + 1;
      return false;
    }
    lines.push_back(LineInfo{lineStart, lineLength, hash});
    return true;
  };

  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kLineIndexReadSize);
  while (true) {
    ThrowIfCancellationRequested(stop);
    const ssize_t got = ::read(fd.Get(), buffer.get(), kLineIndexReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "read the file", file.FullPath());
    }
    if (got == 0) break;
    const std::uint8_t* at = buffer.get();
    const std::uint8_t* const end = at + got;
    if (afterCr) {
      afterCr = false;
      if (*at == '\n') {  // the LF of a CRLF terminator split over two reads
        ++at;
        ++position;
        lineStart = position;
      }
    }
    while (at < end) {
      // The bytes of the line up to its terminator, a NUL or the end of what was read.
      const std::uint8_t* const runStart = at;
      std::uint64_t runHash = hash;
      while (at < end) {
        const std::uint8_t byte = *at;
        if (byte <= '\r' && (byte == '\n' || byte == '\r' || byte == 0)) break;
        runHash = (runHash ^ byte) * kFnvPrime;
        ++at;
      }
      hash = runHash;
      lineLength += at - runStart;
      position += at - runStart;
      if (at == end) break;
      const std::uint8_t byte = *at++;
      if (byte == 0) {
        LineIndexBuildResult binary;
        binary.IsBinary = true;
        binary.LineCount = static_cast<std::int64_t>(lines.size());
        return binary;
      }
      if (!addLine()) return refused;
      ++position;
      lineStart = position;
      lineLength = 0;
      hash = kFnvOffsetBasis;
      if (byte == '\r') {
        if (at == end) {
          afterCr = true;
        } else if (*at == '\n') {  // the LF of a CRLF terminator
          ++at;
          ++position;
          lineStart = position;
        }
      }
    }
    throttle.Forward(sink, progress(position), false);
  }
  if (lineLength > 0 && !addLine()) return refused;
  throttle.Forward(sink, progress(position), true);

  LineIndexBuildResult result;
  result.LineCount = static_cast<std::int64_t>(lines.size());
  result.Index = LineIndex{file, std::move(lines)};
  return result;
}

}  // namespace kovra
