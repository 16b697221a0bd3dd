#include "core/cas/FileSystemCasChunkPresence.h"

#include <algorithm>
#include <mutex>

#include "core/common/AsciiText.h"
#include "core/common/DurableFiles.h"
#include "core/common/KovraErrors.h"

namespace kovra {

FileSystemCasChunkPresence::FileSystemCasChunkPresence(std::string casRoot,
                                                       std::size_t initialCapacity,
                                                       std::size_t maxRemembered)
    : root_(AsciiText::TrimTrailingSlashes(std::move(casRoot))),
      layout_(ChunkFileLayout::ForChunks(root_)),
      maxRemembered_(maxRemembered) {
  if (AsciiText::IsBlank(root_)) {
    throw ArgumentNullError("The chunk store root must not be blank.", "casRoot");
  }
  present_.reserve(std::min(maxRemembered_, std::max<std::size_t>(1024, initialCapacity)));
}

bool FileSystemCasChunkPresence::Exists(std::string_view chunkId) {
  if (AsciiText::IsBlank(chunkId) || chunkId.size() < 4) return false;
  const std::string id(chunkId);
  {
    std::shared_lock lock(mutex_);
    if (present_.contains(id)) return true;
  }
  if (!AsciiText::IsHex(id)) return false;
  const auto path = layout_.TryPathOf(id);
  if (!path || !DurableFiles::Exists(*path)) return false;
  std::unique_lock lock(mutex_);
  if (present_.size() < maxRemembered_) present_.insert(id);
  return true;
}

}  // namespace kovra
