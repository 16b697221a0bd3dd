#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kovra {

// What a repository holds of its history outside manifest.db: chunk files and snapshot folders.
// A new, empty manifest.db beside them would start a second history over the first one, and gc
// would then delete the chunks only the first one uses; save and gc look here before doing so.
// Reads the file system only (links are never followed); any thread.
class RepositoryHistoryScan {
 public:
  struct SnapshotFolder {
    std::string Space;
    std::string SnapshotId;
    std::string Path;
  };

  // The path of one chunk file below `casRoot`, or none (also when the folder is missing or
  // unreadable).
  static std::optional<std::string> FindChunkFile(const std::string& casRoot);
  // Every real folder `<snapshotsRoot>/<space>/<id>`, in no particular order; none when the
  // root is missing. Below a repository a link in place of any of these folders is damage
  // (RepositoryDamageError naming it), never followed.
  static std::vector<SnapshotFolder> ListSnapshotFolders(const std::string& snapshotsRoot);
};

}  // namespace kovra
