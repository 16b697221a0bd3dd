#include "core/difftext/DiffTextService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <span>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/IntegerText.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/SafeFs.h"
#include "core/common/ScopedLogicalPath.h"
#include "core/common/SizeFormatter.h"
#include "core/difftext/ChunkReadAhead.h"
#include "core/difftext/DiffVariantFileResolver.h"
#include "core/difftext/DiffVariantRefResolver.h"
#include "core/difftext/DiffVariantUserException.h"
#include "core/difftext/LineDiffEngine.h"
#include "core/difftext/LineIndexBuilder.h"
#include "core/difftext/LineScanner.h"
#include "core/common/ProgressThrottle.h"
#include "core/difftext/UnifiedDiffRenderer.h"

namespace kovra {
namespace {

using TextPhase = DiffTextProgressPhase;

DiffTextResult Refusal(DiffTextStatus status, std::string message) {
  DiffTextResult result;
  result.Status = status;
  result.Message = std::move(message);
  return result;
}

void ReportPhase(IProgressSink<DiffTextProgress>* sink, TextPhase phase, bool timedOut = false,
                 bool truncated = false) {
  if (sink == nullptr) return;
  DiffTextProgress value;
  value.Phase = phase;
  value.TimedOut = timedOut;
  value.OutputTruncated = truncated;
  sink->Report(value);
}

// R/tmp/diff-text/<32 hexadecimal digits>/, made on first use (only for snapshot sides) and
// removed with everything in it when the comparison ends, however it ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string workspaceRoot) : workspaceRoot_(std::move(workspaceRoot)) {}
  ~ScratchFolder() {
    if (!path_.empty()) SafeFs::DeleteTreeNoFollowSymlink(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::shared_ptr<const ConfinedDirectory>& Get() {
    if (folder_) return folder_;
    const std::string parent =
        KovraPaths::Combine(KovraPaths::GetTempRoot(workspaceRoot_), "diff-text");
    DurableFiles::EnsureDirectories(parent);
    const std::string path = KovraPaths::Combine(parent, KovraUuid::NewGuidHex());
    if (::mkdir(path.c_str(), 0700) != 0) {
      FileErrors::ThrowForErrno(errno, "create the folder", path);
    }
    path_ = path;
    folder_ = std::make_shared<const ConfinedDirectory>(path_);
    return folder_;
  }

 private:
  std::string workspaceRoot_;
  std::string path_;
  std::shared_ptr<const ConfinedDirectory> folder_;
};

// The side's content as a readable file: a working file in place, a snapshot file written out
// of the chunk store chunk by chunk (ChunkReadAhead loads the next chunk meanwhile). A snapshot
// side's lines are scanned (`scan`, with the line limit `maxLines`) from the chunks as they are
// written, so indexing it needs no second read.
ConfinedFile MaterializeReadableFile(const std::shared_ptr<const ConfinedDirectory>& workspace,
                                     const std::string& workspaceRoot,
                                     const DiffVariantFileEntry& entry, ScratchFolder& scratch,
                                     const std::string& fileName, TextPhase phase,
                                     std::int64_t maxLines, std::optional<LineScanner>& scan,
                                     IProgressSink<DiffTextProgress>* sink, std::stop_token stop) {
  if (entry.Ref.IsWorkingFolder()) return ConfinedFile(workspace, entry.LogicalPath);
  scan.emplace(maxLines, entry.Bytes);

  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  const auto report = [&](std::int64_t written, bool force) {
    DiffTextProgress value;
    value.Phase = phase;
    value.CurrentBytes = written;
    value.TotalBytes = entry.Bytes;
    throttle.Forward(sink, value, force);
  };
  const std::shared_ptr<const ConfinedDirectory>& folder = scratch.Get();
  UniqueFd out(::openat(folder->RootFd(), fileName.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.IsOpen()) FileErrors::ThrowForErrno(errno, "create the file", folder->FullPath(fileName));
  report(0, true);

  std::int64_t written = 0;
  if (entry.Bytes > 0) {
    ChunkReadAhead chunks(KovraPaths::GetCasStoreRoot(workspaceRoot),
                          entry.Ref.ManifestDbPath.value_or(""), entry.ContentHash.value_or(""),
                          stop);
    while (const std::optional<std::span<const std::uint8_t>> bytes = chunks.Next()) {
      DurableFiles::WriteAll(out.Get(), *bytes, folder->FullPath(fileName));
      scan->Scan(bytes->data(), bytes->size());
      written += static_cast<std::int64_t>(bytes->size());
      report(written, false);
    }
  }
  report(written, true);
  if (written != entry.Bytes) {
    throw DiffVariantUserException("Materialized snapshot file size mismatch: " +
                                   entry.LogicalPath + " (" + std::to_string(written) +
                                   " != " + std::to_string(entry.Bytes) + ").");
  }
  DurableFiles::Close(out, folder->FullPath(fileName));
  return ConfinedFile(folder, fileName);
}

// Indexes one side, from the scan made while it was written out when there is one; the refusal
// when it is binary or has too many lines.
std::optional<DiffTextResult> IndexSide(const ConfinedFile& file, std::optional<LineScanner>& scan,
                                        const DiffTextOptions& options, TextPhase phase,
                                        const char* side, const std::string& path,
                                        IProgressSink<DiffTextProgress>* sink,
                                        std::stop_token stop, std::optional<LineIndex>& index) {
  LineIndexBuildResult built =
      scan ? LineIndexBuilder::FromScan(std::move(*scan), file, phase, sink)
           : LineIndexBuilder::Build(file, options.MaxLines, phase, sink, stop);
  if (built.IsBinary) {
    return Refusal(DiffTextStatus::Binary,
                   "Error: file is binary on " + std::string(side) + " side: " + path);
  }
  if (built.TooManyLines) {
    // The builder never indexes more than kMaxIndexableLines, whatever was asked.
    const std::int64_t limit = options.MaxLines > 0
                                   ? std::min(options.MaxLines, LineIndexBuilder::kMaxIndexableLines)
                                   : LineIndexBuilder::kMaxIndexableLines;
    return Refusal(DiffTextStatus::TooManyLines,
                   "Error: too many lines on " + std::string(side) + " side: " + path + " (" +
                       IntegerText::FormatGrouped(built.LineCount) + " > max " +
                       IntegerText::FormatGrouped(limit) + "). Use --max-lines to override.");
  }
  index = std::move(built.Index);
  return std::nullopt;
}

}  // namespace

std::optional<DiffTextResult> DiffTextService::CheckMissingOrUnsupported(
    const DiffVariantFileEntry& left, const DiffVariantFileEntry& right, const std::string& path) {
  if (left.Exists && right.Exists) {
    if (left.IsDirectory) {
      return Refusal(DiffTextStatus::Error, "Error: path is a directory on left side: " + path);
    }
    if (right.IsDirectory) {
      return Refusal(DiffTextStatus::Error, "Error: path is a directory on right side: " + path);
    }
    if (left.IsSpecial) {
      return Refusal(DiffTextStatus::Error,
                     "Error: path is not a regular file on left side: " + path);
    }
    if (right.IsSpecial) {
      return Refusal(DiffTextStatus::Error,
                     "Error: path is not a regular file on right side: " + path);
    }
    return std::nullopt;
  }
  if (left.Exists) {
    return Refusal(DiffTextStatus::RightMissing, "Error: file not found on right side: " + path);
  }
  if (right.Exists) {
    return Refusal(DiffTextStatus::LeftMissing, "Error: file not found on left side: " + path);
  }
  return Refusal(DiffTextStatus::BothMissing, "Error: file not found on either side: " + path);
}

DiffTextResult DiffTextService::Diff(const DiffTextRequest& request,
                                     IProgressSink<DiffTextProgress>* sink, std::stop_token stop) {
  const std::string root = KovraPaths::NormalizeRoot(request.WorkspaceRoot);
  const std::string path =
      ScopedLogicalPath::NormalizeExactNames(request.Path);
  const DiffTextOptions& options = request.Options;
  ScratchFolder scratch(root);
  try {
    ReportPhase(sink, TextPhase::Resolving);
    const DiffVariantRef leftRef =
        DiffVariantRefResolver::Resolve(root, request.SpaceName, request.LeftRef, stop);
    const DiffVariantRef rightRef =
        DiffVariantRefResolver::Resolve(root, request.SpaceName, request.RightRef, stop);
    if (leftRef.IsWorkingFolder() && rightRef.IsWorkingFolder()) {
      return Refusal(DiffTextStatus::Error,
                     "Error: comparing working folder to working folder is not supported.");
    }
    const auto [workspace, left, right] =
        DiffVariantFileResolver::ResolvePair(root, leftRef, rightRef, path, stop);
    if (auto refused = CheckMissingOrUnsupported(left, right, path)) return *refused;

    if (options.MaxBytes > 0) {
      for (const auto& [entry, side] : {std::pair{&left, "left"}, std::pair{&right, "right"}}) {
        if (entry->Bytes <= options.MaxBytes) continue;
        return Refusal(DiffTextStatus::TooLarge,
                       "Error: file is too large on " + std::string(side) + " side: " + path +
                           " (" + SizeFormatter::FormatBytes(entry->Bytes) + " > max " +
                           SizeFormatter::FormatBytes(options.MaxBytes) +
                           "). Use --max-bytes to override.");
      }
    }
    if (!leftRef.IsWorkingFolder() && !rightRef.IsWorkingFolder() &&
        !AsciiText::IsBlank(left.ContentHash.value_or("")) && left.ContentHash == right.ContentHash) {
      ReportPhase(sink, TextPhase::Done);
      return Refusal(DiffTextStatus::Equal, "No differences.");
    }

    std::optional<LineScanner> leftScan;
    std::optional<LineScanner> rightScan;
    const ConfinedFile leftFile =
        MaterializeReadableFile(workspace, root, left, scratch, "left.tmp",
                                TextPhase::MaterializingLeft, options.MaxLines, leftScan, sink, stop);
    const ConfinedFile rightFile = MaterializeReadableFile(
        workspace, root, right, scratch, "right.tmp", TextPhase::MaterializingRight,
        options.MaxLines, rightScan, sink, stop);
    std::optional<LineIndex> leftIndex;
    std::optional<LineIndex> rightIndex;
    if (auto refused = IndexSide(leftFile, leftScan, options, TextPhase::IndexingLeft, "left", path,
                                 sink, stop, leftIndex)) {
      return *refused;
    }
    if (auto refused = IndexSide(rightFile, rightScan, options, TextPhase::IndexingRight, "right",
                                 path, sink, stop, rightIndex)) {
      return *refused;
    }

    LineDiffOptions diffOptions;
    diffOptions.ExactLines = options.ExactLines;
    diffOptions.MaxAnchors = options.MaxAnchors;
    diffOptions.TimeoutMs = options.TimeoutMs;
    ReportPhase(sink, TextPhase::Diffing);
    const LineDiffResult diff = LineDiffEngine::Diff(*leftIndex, *rightIndex, diffOptions, sink, stop);

    DiffTextResult result;
    result.TimedOut = diff.TimedOut;
    bool allEqual = true;
    for (const DiffSegment& segment : diff.Segments) {
      allEqual = allEqual && segment.Kind == DiffSegmentKind::Equal;
    }
    if (allEqual) {
      ReportPhase(sink, TextPhase::Done, diff.TimedOut);
      result.Status = DiffTextStatus::Equal;
      result.Message = "No differences.";
      return result;
    }

    UnifiedDiffOptions renderOptions;
    renderOptions.ContextLines = options.ContextLines;
    renderOptions.MaxHunks = options.MaxHunks;
    renderOptions.MaxOutputLines = options.MaxOutputLines;
    renderOptions.LeftLabel = "left:" + leftRef.Display + "/" + path;
    renderOptions.RightLabel = "right:" + rightRef.Display + "/" + path;
    UnifiedDiffRenderResult rendered =
        UnifiedDiffRenderer::Render(*leftIndex, *rightIndex, diff.Segments, renderOptions, sink,
                                    stop);
    ReportPhase(sink, TextPhase::Done, diff.TimedOut, rendered.OutputTruncated);
    result.Status = DiffTextStatus::Different;
    result.Message = rendered.OutputTruncated ? "Differences found. Output was truncated."
                                              : "Differences found.";
    result.DiffText = std::move(rendered.Text);
    result.OutputTruncated = rendered.OutputTruncated;
    result.MaxHunksReached = rendered.MaxHunksReached;
    result.MaxOutputLinesReached = rendered.MaxOutputLinesReached;
    return result;
  } catch (const DiffVariantUserException& error) {
    return Refusal(DiffTextStatus::Error, std::string("Error: ") + error.what());
  }
}

}  // namespace kovra
