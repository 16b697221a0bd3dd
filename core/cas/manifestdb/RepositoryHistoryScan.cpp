#include "core/cas/manifestdb/RepositoryHistoryScan.h"

#include <filesystem>
#include <system_error>

namespace kovra {
namespace {

namespace fs = std::filesystem;

bool IsRealDirectory(const fs::directory_entry& entry) {
  std::error_code error;
  return entry.is_directory(error) && !entry.is_symlink(error);
}

}  // namespace

std::optional<std::string> RepositoryHistoryScan::FindChunkFile(const std::string& casRoot) {
  std::error_code error;
  fs::recursive_directory_iterator it(casRoot, fs::directory_options::skip_permission_denied,
                                      error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code statusError;
    if (it->is_symlink(statusError) || !it->is_regular_file(statusError)) continue;
    if (it->path().extension() == ".zst") return it->path().string();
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
