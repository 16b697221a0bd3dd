#include "core/difftext/DiffFileService.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/ProgressThrottle.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ScopedLogicalPath.h"
#include "core/difftext/ConfinedFile.h"
#include "core/difftext/DiffVariantFileResolver.h"
#include "core/difftext/DiffVariantRefResolver.h"
#include "core/difftext/DiffTextProgress.h"
#include "core/difftext/DiffVariantUserException.h"

namespace kovra {
namespace {

using Phase = DiffFileProgressPhase;

constexpr std::size_t kReadSize = 1 << 20;

DiffFileSide ToSideWithoutHash(const DiffVariantFileEntry& entry) {
  DiffFileSide side;
  side.Ref = entry.Ref.Display;
  side.LogicalPath = entry.LogicalPath;
  side.Exists = entry.Exists;
  side.Bytes = entry.Bytes;
  if (entry.Exists) side.HashAlgorithm = "blake3";
  side.ContentHash = entry.ContentHash;
  return side;
}

DiffFileStatus MissingOrErrorStatus(const DiffVariantFileEntry& left,
                                    const DiffVariantFileEntry& right) {
  if (left.Exists && right.Exists) return DiffFileStatus::Error;
  if (left.Exists) return DiffFileStatus::RightMissing;
  if (right.Exists) return DiffFileStatus::LeftMissing;
  return DiffFileStatus::BothMissing;
}

// The BLAKE3 hash of what the file holds now; progress starts at 0 (forced) and ends with the
// bytes read (forced). `expected` is the size the folder reported.
std::string ComputeWorkingHash(const ConfinedFile& file, std::int64_t expected, Phase phase,
                               IProgressSink<DiffFileProgress>* sink, const std::stop_token& stop) {
  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  Blake3HashCalculator::Blake3IncrementalHasher hasher;
  const UniqueFd fd = file.OpenForReading();
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kReadSize);
  std::int64_t read = 0;
  bool first = true;
  while (true) {
    throttle.Forward(sink, DiffFileProgress{phase, read, expected}, first);
    first = false;
    ThrowIfCancellationRequested(stop);
    const ssize_t got = ::read(fd.Get(), buffer.get(), kReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "read the file", file.FullPath());
    }
    if (got == 0) break;
    hasher.Append(std::span<const std::uint8_t>(buffer.get(), static_cast<std::size_t>(got)));
    read += got;
  }
  throttle.Forward(sink, DiffFileProgress{phase, read, expected}, true);
  return hasher.FinalizeHexAndReset();
}

}  // namespace

DiffFileResult DiffFileService::Diff(const DiffFileRequest& request,
                                     IProgressSink<DiffFileProgress>* sink, std::stop_token stop) {
  const std::string root = KovraPaths::NormalizeRoot(request.WorkspaceRoot);
  DiffFileResult result;
  result.LogicalPath =
      ScopedLogicalPath::NormalizeExactNames(request.Path);
  const std::string& path = result.LogicalPath;
  try {
    if (sink != nullptr) sink->Report(DiffFileProgress{Phase::Resolving, 0, 0});
    const DiffVariantRef leftRef =
        DiffVariantRefResolver::Resolve(root, request.SpaceName, request.LeftRef, stop);
    const DiffVariantRef rightRef =
        DiffVariantRefResolver::Resolve(root, request.SpaceName, request.RightRef, stop);
    if (leftRef.IsWorkingFolder() && rightRef.IsWorkingFolder()) {
      result.Status = DiffFileStatus::Error;
      result.Message = "Error: comparing working folder to working folder is not supported.";
      return result;
    }
    const auto [workspace, leftEntry, rightEntry] =
        DiffVariantFileResolver::ResolvePair(root, leftRef, rightRef, path, stop);
    if (const auto refused =
            DiffVariantFileResolver::ValidateComparableFiles(leftEntry, rightEntry, path)) {
      result.Status = MissingOrErrorStatus(leftEntry, rightEntry);
      result.Message = "Error: " + *refused;
      result.Left = ToSideWithoutHash(leftEntry);
      result.Right = ToSideWithoutHash(rightEntry);
      return result;
    }

    const auto buildSide = [&](const DiffVariantFileEntry& entry, Phase phase) {
      DiffFileSide side = ToSideWithoutHash(entry);
      if (entry.Ref.IsWorkingFolder()) {
        side.ContentHash =
            ComputeWorkingHash(ConfinedFile(workspace, entry.LogicalPath), entry.Bytes, phase,
                               sink, stop);
      }
      return side;
    };
    result.Left = buildSide(leftEntry, Phase::HashingLeft);
    result.Right = buildSide(rightEntry, Phase::HashingRight);
    const std::string leftHash = result.Left->ContentHash.value_or("");
    const bool same = result.Left->Bytes == result.Right->Bytes && !AsciiText::IsBlank(leftHash) &&
                      leftHash == result.Right->ContentHash.value_or("");
    if (sink != nullptr) sink->Report(DiffFileProgress{Phase::Done, 0, 0});
    result.Status = same ? DiffFileStatus::Same : DiffFileStatus::Different;
    result.Message = same ? "Files are identical." : "Files are different.";
    return result;
  } catch (const DiffVariantUserException& error) {
    DiffFileResult refused;
    refused.Status = DiffFileStatus::Error;
    refused.Message = std::string("Error: ") + error.what();
    refused.LogicalPath = path;
    return refused;
  }
}

}  // namespace kovra
