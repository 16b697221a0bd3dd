#include "core/cas/manifestdb/RepositoryHistoryScan.h"

#include "core/cas/ChunkFileLayout.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/RepositoryFolders.h"

namespace kovra {
namespace {

// The folders in `folder`; none when it is missing or unreadable. A link there is damage.
std::vector<std::string> FoldersIn(const std::string& folder) {
  try {
    return RepositoryFolders::ListFolders(folder);
  } catch (const RepositoryDamageError&) {
    throw;
  } catch (const std::exception&) {
    return {};
  }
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
  for (const std::string& space : FoldersIn(snapshotsRoot)) {
    const std::string spaceFolder = snapshotsRoot + "/" + space;
    for (std::string& id : FoldersIn(spaceFolder)) {
      std::string path = spaceFolder + "/" + id;
      folders.push_back({space, std::move(id), std::move(path)});
    }
  }
  return folders;
}

}  // namespace kovra
