#include "core/difftext/LineIndexBuilder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/common/Cancellation.h"
#include "core/common/ProgressThrottle.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {
namespace {

constexpr std::size_t kLineIndexReadSize = 1 << 20;

DiffTextProgress Progress(DiffTextProgressPhase phase, std::int64_t position,
                          std::int64_t totalBytes, std::int64_t lines) {
  DiffTextProgress value;
  value.Phase = phase;
  value.CurrentBytes = position;
  value.TotalBytes = totalBytes;
  value.Lines = lines;
  return value;
}

}  // namespace

LineIndexBuildResult LineIndexBuilder::Build(const ConfinedFile& file, std::int64_t maxLines,
                                             DiffTextProgressPhase phase,
                                             IProgressSink<DiffTextProgress>* sink,
                                             std::stop_token stop) {
  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  const UniqueFd fd = file.OpenForReading();
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) {
    FileErrors::ThrowForErrno(errno, "read the file", file.FullPath());
  }
  const std::int64_t totalBytes = static_cast<std::int64_t>(info.st_size);
  LineScanner scanner(maxLines, totalBytes);
  throttle.Forward(sink, Progress(phase, 0, totalBytes, 0), true);

  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kLineIndexReadSize);
  while (true) {
    ThrowIfCancellationRequested(stop);
    const ssize_t got = ::read(fd.Get(), buffer.get(), kLineIndexReadSize);
    if (got < 0) {
      if (errno == EINTR) continue;
      FileErrors::ThrowForErrno(errno, "read the file", file.FullPath());
    }
    if (got == 0) break;
    if (!scanner.Scan(buffer.get(), static_cast<std::size_t>(got))) break;
    throttle.Forward(sink, Progress(phase, scanner.Position(), totalBytes, scanner.LineCount()),
                     false);
  }
  const std::int64_t position = scanner.Position();
  LineIndexBuildResult result = std::move(scanner).Finish(file);
  if (result.Index) {
    throttle.Forward(sink, Progress(phase, position, totalBytes, result.LineCount), true);
  }
  return result;
}

LineIndexBuildResult LineIndexBuilder::FromScan(LineScanner&& scanner, const ConfinedFile& file,
                                                DiffTextProgressPhase phase,
                                                IProgressSink<DiffTextProgress>* sink) {
  ProgressThrottle throttle(kDiffTextReportIntervalMs);
  const std::int64_t totalBytes = scanner.Received();
  throttle.Forward(sink, Progress(phase, 0, totalBytes, 0), true);
  LineIndexBuildResult result = std::move(scanner).Finish(file);
  if (result.Index) {
    throttle.Forward(sink, Progress(phase, totalBytes, totalBytes, result.LineCount), true);
  }
  return result;
}

}  // namespace kovra
