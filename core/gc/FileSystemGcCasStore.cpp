#include "core/gc/FileSystemGcCasStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/cas/ChunkFileLayout.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

Generator<GcCasEntry> FileSystemGcCasStore::EnumerateAll(std::string workspaceRoot,
                                                         std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  }
  const ChunkFileLayout layout =
      ChunkFileLayout::ForChunks(KovraPaths::GetCasStoreRoot(workspaceRoot));
  auto files = layout.EnumerateFiles(ChunkFileLayout::UnreadableFolder::Fail, stop);
  while (files.Next()) {
    ThrowIfCancellationRequested(stop);
    const ChunkFileLayout::Entry& file = files.Current();
    auto id = layout.TryIdOf(file.Name);
    if (!id) continue;
    std::string path = file.Path();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      FileErrors::ThrowForErrno(errno, "read the length of the chunk file", path);
    }
    GcCasEntry entry{std::move(*id), std::move(path), static_cast<std::int64_t>(st.st_size)};
    co_yield std::move(entry);
  }
}

bool FileSystemGcCasStore::Delete(const std::string& workspaceRoot, const GcCasEntry& entry,
                                  std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  // Only files inside the chunk store are ever removed, whatever a spill record says.
  if (!KovraPaths::IsUnderDirectory(entry.FilePath, KovraPaths::GetCasStoreRoot(workspaceRoot))) {
    return false;
  }
  return ::unlink(entry.FilePath.c_str()) == 0;
}

}  // namespace kovra
