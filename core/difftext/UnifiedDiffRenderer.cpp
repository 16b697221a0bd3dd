#include "core/difftext/UnifiedDiffRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "core/common/Cancellation.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/Utf8Text.h"
#include "core/common/ProgressThrottle.h"

namespace kovra {
namespace {

struct HunkLine {
  char Kind = ' ';  // ' ' context, '-' left only, '+' right only
  std::int32_t LeftIndex = -1;
  std::int32_t RightIndex = -1;
};

// The hunk being collected. Lines past the cap are dropped before any text is read: it is only
// reached when the line limit cuts the output anyway.
struct Hunk {
  std::vector<HunkLine> Lines;
  std::int32_t LeftStart = 0;
  std::int32_t RightStart = 0;
  std::size_t Cap = std::numeric_limits<std::size_t>::max();

  void Add(HunkLine line) {
    if (Lines.size() < Cap) Lines.push_back(line);
  }
  void AddEqual(std::int32_t left, std::int32_t right, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) Add({' ', left + i, right + i});
  }
  void AddDelete(std::int32_t left, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) Add({'-', left + i, -1});
  }
  void AddInsert(std::int32_t right, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) Add({'+', -1, right + i});
  }
};

// The text under construction; lines past the limit are not appended but mark it truncated.
class LimitedTextWriter {
 public:
  explicit LimitedTextWriter(std::int32_t limit) : limit_(limit) {}

  void AppendLine(std::string_view line, const std::stop_token& stop) {
    ThrowIfCancellationRequested(stop);
    if (limit_ > 0 && written_ >= limit_) {
      truncated_ = true;
      return;
    }
    Append(line);
  }
  // `marker` followed by `bytes` decoded as UTF-8, invalid sequences replaced.
  void AppendMarkedLine(char marker, std::string_view bytes, const std::stop_token& stop) {
    ThrowIfCancellationRequested(stop);
    if (limit_ > 0 && written_ >= limit_) {
      truncated_ = true;
      return;
    }
    text_.push_back(marker);
    if (Utf8Text::IsValid(bytes)) {
      text_.append(bytes);
    } else {
      text_.append(Utf8Text::ReplaceInvalid(bytes));
    }
    text_.push_back('\n');
    ++written_;
  }
  void AppendForcedLine(std::string_view line, const std::stop_token& stop) {
    ThrowIfCancellationRequested(stop);
    Append(line);
  }
  bool Truncated() const noexcept { return truncated_; }
  std::int32_t Written() const noexcept { return written_; }
  std::string Take() { return std::move(text_); }

 private:
  void Append(std::string_view line) {
    text_.append(line);
    text_.push_back('\n');
    ++written_;
  }

  std::int32_t limit_;
  std::int32_t written_ = 0;
  bool truncated_ = false;
  std::string text_;
};

// Reads the lines of one indexed file by offset and length through a window of the file's
// bytes: hunks come in file order, so one read serves the lines of many. Opened at the first hunk
// and kept for the rest, so every hunk reads the same file.
class LineTextReader {
 public:
  static constexpr std::size_t kWindowBytes = 256u << 10;

  explicit LineTextReader(const LineIndex& index) : index_(index), fd_(index.File.OpenForReading()) {}

  // The line's bytes as the file holds them now (shorter or none when it became shorter than
  // its index); valid until the next call.
  std::string_view LineBytes(std::int32_t line) {
    if (line < 0 || line >= index_.Count()) return {};
    const LineInfo& info = index_.Lines[static_cast<std::size_t>(line)];
    if (info.Length == 0) return {};
    const std::int64_t end = info.Offset + info.Length;
    if (info.Offset < windowStart_ || end > windowStart_ + windowAsked_) {
      Load(info.Offset, std::max<std::int64_t>(info.Length, kWindowBytes));
    }
    const std::int64_t from = info.Offset - windowStart_;
    const std::int64_t held = static_cast<std::int64_t>(window_.size());
    if (from >= held) return {};
    return std::string_view(window_.data() + from,
                            static_cast<std::size_t>(std::min(info.Length, held - from)));
  }

 private:
  void Load(std::int64_t offset, std::int64_t length) {
    window_.resize(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < window_.size()) {
      const ssize_t n = ::pread(fd_.Get(), window_.data() + got, window_.size() - got,
                                static_cast<off_t>(offset + static_cast<std::int64_t>(got)));
      if (n < 0) {
        if (errno == EINTR) continue;
        FileErrors::ThrowForErrno(errno, "read the file", index_.File.FullPath());
      }
      if (n == 0) break;  // the end of the file
      got += static_cast<std::size_t>(n);
    }
    window_.resize(got);
    windowStart_ = offset;
    windowAsked_ = length;
  }

  const LineIndex& index_;
  UniqueFd fd_;
  std::string window_;
  std::int64_t windowStart_ = 0;
  // What the window was asked to cover: bytes past the end of the file within it are known absent.
  std::int64_t windowAsked_ = 0;
};

std::string HeaderRange(std::int32_t start, std::int32_t count) {
  return std::to_string(count > 0 ? start + 1 : start) + "," + std::to_string(count);
}

void WriteHunk(LimitedTextWriter& writer, const Hunk& hunk, const LineIndex& left,
               const LineIndex& right, std::optional<LineTextReader>& leftReader,
               std::optional<LineTextReader>& rightReader, const std::stop_token& stop) {
  if (hunk.Lines.empty()) return;
  std::int32_t leftCount = 0;
  std::int32_t rightCount = 0;
  for (const HunkLine& line : hunk.Lines) {
    if (line.Kind != '+') ++leftCount;
    if (line.Kind != '-') ++rightCount;
  }
  writer.AppendLine("@@ -" + HeaderRange(hunk.LeftStart, leftCount) + " +" +
                        HeaderRange(hunk.RightStart, rightCount) + " @@",
                    stop);
  if (!leftReader) leftReader.emplace(left);
  if (!rightReader) rightReader.emplace(right);
  for (const HunkLine& line : hunk.Lines) {
    ThrowIfCancellationRequested(stop);
    // Context lines show the left file's text.
    const std::string_view bytes = line.Kind == '+' ? rightReader->LineBytes(line.RightIndex)
                                                    : leftReader->LineBytes(line.LeftIndex);
    writer.AppendMarkedLine(line.Kind, bytes, stop);
    if (writer.Truncated()) return;
  }
}

}  // namespace

UnifiedDiffRenderResult UnifiedDiffRenderer::Render(const LineIndex& left, const LineIndex& right,
                                                    const std::vector<DiffSegment>& segments,
                                                    const UnifiedDiffOptions& options,
                                                    IProgressSink<DiffTextProgress>* sink,
                                                    std::stop_token stop) {
  const std::int32_t context = std::max(options.ContextLines, 0);
  LimitedTextWriter writer(options.MaxOutputLines);
  std::optional<LineTextReader> leftReader;
  std::optional<LineTextReader> rightReader;
  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  std::int32_t hunks = 0;
  const auto report = [&](bool force, bool truncated) {
    DiffTextProgress value;
    value.Phase = DiffTextProgressPhase::Rendering;
    value.Hunks = hunks;
    value.OutputLines = writer.Written();
    value.OutputTruncated = truncated;
    throttle.Forward(sink, value, force);
  };
  report(true, false);

  writer.AppendLine("--- " + options.LeftLabel, stop);
  writer.AppendLine("+++ " + options.RightLabel, stop);

  const std::size_t cap = options.MaxOutputLines > 0
                              ? static_cast<std::size_t>(options.MaxOutputLines) + 32
                              : std::numeric_limits<std::size_t>::max();
  bool hunkLimit = false;
  std::optional<Hunk> open;
  // The equal run before the next change, of which the last `context` lines lead its hunk; empty
  // (no lines) where no run leads one.
  DiffSegment pendingEqual;
  // Counts the hunk about to be written; false when the hunk limit stops the output instead.
  const auto admitHunk = [&]() {
    ++hunks;
    if (options.MaxHunks > 0 && hunks > options.MaxHunks) {
      hunkLimit = true;
      return false;
    }
    return true;
  };

  for (const DiffSegment& segment : segments) {
    ThrowIfCancellationRequested(stop);
    if (writer.Truncated()) break;
    if (segment.Kind != DiffSegmentKind::Equal) {
      if (!open) {
        open.emplace();
        open->Cap = cap;
        open->LeftStart = segment.LeftStart;
        open->RightStart = segment.RightStart;
        const std::int32_t k = std::min(context, pendingEqual.LeftCount);
        if (k > 0) {
          open->LeftStart = pendingEqual.LeftStart + pendingEqual.LeftCount - k;
          open->RightStart = pendingEqual.RightStart + pendingEqual.RightCount - k;
          open->AddEqual(open->LeftStart, open->RightStart, k);
        }
      }
      if (segment.Kind == DiffSegmentKind::Delete) {
        open->AddDelete(segment.LeftStart, segment.LeftCount);
      } else {
        open->AddInsert(segment.RightStart, segment.RightCount);
      }
      pendingEqual = {};
      continue;
    }
    if (!open) {
      pendingEqual = segment;
      continue;
    }
    const std::int32_t length = segment.LeftCount;
    if (length <= 2 * context) {
      open->AddEqual(segment.LeftStart, segment.RightStart, length);
      continue;
    }
    open->AddEqual(segment.LeftStart, segment.RightStart, context);
    if (!admitHunk()) break;
    WriteHunk(writer, *open, left, right, leftReader, rightReader, stop);
    report(false, false);
    if (writer.Truncated()) break;
    open.reset();
    pendingEqual = DiffSegment{DiffSegmentKind::Equal, segment.LeftStart + length - context,
                               context, segment.RightStart + length - context, context};
  }
  if (open && !writer.Truncated() && !hunkLimit && admitHunk()) {
    WriteHunk(writer, *open, left, right, leftReader, rightReader, stop);
    report(false, false);
  }

  if (hunkLimit && !writer.Truncated()) {
    writer.AppendForcedLine("... output truncated: max hunks reached (" +
                                std::to_string(options.MaxHunks) +
                                "). Use --max-hunks 0 to print all.",
                            stop);
  }
  const bool linesLimit = writer.Truncated();
  if (linesLimit) {
    writer.AppendForcedLine("... output truncated: max output lines reached (" +
                                std::to_string(options.MaxOutputLines) +
                                "). Use --max-output-lines 0 to print all.",
                            stop);
  }
  report(true, hunkLimit || linesLimit);

  UnifiedDiffRenderResult result;
  result.Text = writer.Take();
  result.OutputTruncated = hunkLimit || linesLimit;
  result.MaxHunksReached = hunkLimit;
  result.MaxOutputLinesReached = linesLimit;
  return result;
}

}  // namespace kovra
