#include "core/save/CreatedChunkIdLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraUuid.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/save/SpillBudget.h"

namespace kovra {
namespace {

// The spill file opened as a stream, reached like every path of the repository; null on failure.
std::FILE* OpenSpillStream(const std::string& path, int flags, const char* mode) noexcept {
  const auto at = RepositoryFolders::TryReach(path);
  if (!at) return nullptr;
  const int fd = ::openat(at->Folder(), at->Name(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) ::close(fd);
  return stream;
}

}  // namespace

CreatedChunkIdLog::CreatedChunkIdLog(std::string tempRoot, std::int64_t availableBytes,
                                     std::string prefix)
    : tempRoot_(std::move(tempRoot)),
      prefix_(AsciiText::IsBlank(prefix) ? std::string("created_chunks") : std::move(prefix)),
      threshold_(std::min(kMaxQueuedIds,
                          SpillBudget::ComputeSpillAfterCount(availableBytes, 256, 268435456,
                                                              131072, 4, 1073741824))) {
  if (AsciiText::IsBlank(tempRoot_)) {
    throw ArgumentNullError("Temporary root must not be null or empty.", "tempRoot");
  }
}

CreatedChunkIdLog::~CreatedChunkIdLog() { Dispose(); }

std::string CreatedChunkIdLog::SpillPath() const {
  std::lock_guard guard(lock_);
  return spillPath_;
}

void CreatedChunkIdLog::Record(std::string_view chunkId) noexcept {
  if (chunkId.empty()) return;
  std::lock_guard guard(lock_);
  try {
    if (!spilled_) {
      queue_.emplace_back(chunkId);
      ++count_;
      if (count_ == threshold_ || (count_ > threshold_ && count_ % 4096 == 0)) {
        TryStartSpillAndDrainLocked();
      }
      return;
    }
    if (!TryEnsureWriterLocked()) return;
    std::fwrite(chunkId.data(), 1, chunkId.size(), writer_);
    std::fputc('\n', writer_);
  } catch (...) {
    // Out of memory for the queue: the id is lost for clean-up only.
  }
}

bool CreatedChunkIdLog::TryEnsureWriterLocked() noexcept {
  if (writer_) return true;
  try {
    DurableFiles::EnsureDirectories(tempRoot_);
    if (spillPath_.empty()) {
      spillPath_ = KovraPaths::Combine(tempRoot_, prefix_ + "_" + KovraUuid::NewGuidHex() + ".log");
    }
    // Appending keeps ids spilled before a seal.
    writer_ = OpenSpillStream(spillPath_, O_WRONLY | O_CREAT | O_APPEND, "a");
    if (!writer_) return false;
    std::setvbuf(writer_, nullptr, _IOFBF, 65536);
    return true;
  } catch (...) {
    return false;
  }
}

void CreatedChunkIdLog::TryStartSpillAndDrainLocked() noexcept {
  if (!TryEnsureWriterLocked()) return;
  spilled_ = true;
  for (const auto& id : queue_) {
    std::fwrite(id.data(), 1, id.size(), writer_);
    std::fputc('\n', writer_);
  }
  queue_.clear();
}

void CreatedChunkIdLog::SealForCleanup() noexcept {
  std::lock_guard guard(lock_);
  if (writer_) {
    std::fclose(writer_);
    writer_ = nullptr;
  }
}

void CreatedChunkIdLog::EnumerateForCleanup(
    const std::function<void(const std::string&)>& visit) {
  SealForCleanup();
  std::deque<std::string> queued;
  std::string path;
  {
    std::lock_guard guard(lock_);
    queued = queue_;
    path = spillPath_;
  }
  for (const auto& id : queued) visit(id);
  if (path.empty()) return;
  std::FILE* file = OpenSpillStream(path, O_RDONLY, "r");
  if (!file) return;
  char line[256];
  while (std::fgets(line, sizeof line, file)) {
    const std::string_view id = AsciiText::Trim(line);
    if (!id.empty()) visit(std::string(id));
  }
  std::fclose(file);
}

void CreatedChunkIdLog::Dispose() noexcept {
  SealForCleanup();
  std::lock_guard guard(lock_);
  if (!spillPath_.empty()) DurableFiles::RemoveQuietly(spillPath_);
}

}  // namespace kovra
