#include "core/difftext/UnifiedDiffRenderer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "core/common/Cancellation.h"
#include "core/common/FileErrors.h"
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

// Reads single lines of one indexed file by offset and length; opened at the first hunk and
// kept for the rest, so every hunk reads the same file.
class LineTextReader {
 public:
  explicit LineTextReader(const LineIndex& index) : index_(index), fd_(index.File.OpenForReading()) {}

  std::string ReadLineText(std::int32_t line) const {
    if (line < 0 || line >= index_.Count()) return {};
    const LineInfo& info = index_.Lines[static_cast<std::size_t>(line)];
    if (info.Length == 0) return {};
    std::string bytes(static_cast<std::size_t>(info.Length), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::pread(fd_.Get(), bytes.data() + got, bytes.size() - got,
                                static_cast<off_t>(info.Offset + static_cast<std::int64_t>(got)));
      if (n < 0) {
        if (errno == EINTR) continue;
        FileErrors::ThrowForErrno(errno, "read the file", index_.File.FullPath());
      }
      if (n == 0) break;  // the file became shorter than its index
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return Utf8Text::ReplaceInvalid(bytes);
  }

 private:
  const LineIndex& index_;
  UniqueFd fd_;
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
    const std::string text = line.Kind == '+' ? rightReader->ReadLineText(line.RightIndex)
                                              : leftReader->ReadLineText(line.LeftIndex);
    writer.AppendLine(std::string(1, line.Kind) + text, stop);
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
  // The equal run before the next change, of which the last `context` lines lead its hunk.
  std::optional<DiffSegment> pendingEqual;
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
        if (pendingEqual) {
          const std::int32_t k = std::min(context, pendingEqual->LeftCount);
          if (k > 0) {
            open->LeftStart = pendingEqual->LeftStart + pendingEqual->LeftCount - k;
            open->RightStart = pendingEqual->RightStart + pendingEqual->RightCount - k;
            open->AddEqual(open->LeftStart, open->RightStart, k);
          }
        }
      }
      if (segment.Kind == DiffSegmentKind::Delete) {
        open->AddDelete(segment.LeftStart, segment.LeftCount);
      } else {
        open->AddInsert(segment.RightStart, segment.RightCount);
      }
      pendingEqual.reset();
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
