#include "core/cas/manifestdb/RepositoryHistoryScan.h"

#include <filesystem>
#include <system_error>

#include "core/cas/ChunkFileLayout.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

bool IsRealDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error) && !entry.is_symlink(error);
}

}  // namespace

std::optional<std::string> RepositoryHistoryScan::FindChunkFile(const std::string& casRoot) {
  const ChunkFileLayout layout = ChunkFileLayout::ForChunks(casRoot);
  try {
    auto files = layout.EnumerateFiles(ChunkFileLayout::UnreadableFolder::Skip);
    while (files.Next()) {
      const ChunkFileLayout::Entry& file = files.Current();
      if (file.Type == ChunkFileLayout::Entry::Kind::RegularFile && layout.TryIdOf(file.Name)) {
        return file.Path();
      }
    }
  } catch (const std::exception&) {
    // A store that cannot be walked shows no chunk file; the snapshot folders are looked at next.
  }
  return std::nullopt;
}

std::vector<RepositoryHistoryScan::SnapshotFolder> RepositoryHistoryScan::ListSnapshotFolders(
    const std::string& snapshotsRoot) {
  std::vector<SnapshotFolder> folders;
  std::error_code error;
  for (fs::directory_iterator space(snapshotsRoot, error);
       !error && space != fs::directory_iterator(); space.increment(error)) {
    if (!IsRealDirectory(*space)) continue;
    std::error_code inner;
    for (fs::directory_iterator id(space->path(), inner);
         !inner && id != fs::directory_iterator(); id.increment(inner)) {
      if (!IsRealDirectory(*id)) continue;
      folders.push_back({space->path().filename().string(), id->path().filename().string(),
                         id->path().string()});
    }
  }
  return folders;
}

}  // namespace kovra
