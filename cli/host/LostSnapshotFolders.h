#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

class ManifestDbReader;

// The complete snapshots of a space whose snapshot folder is gone. Every selector skips them
// ("@0" names the one before), so a check of the snapshot a selector names would pass while the
// newest history is lost without a word: verify and validate report them as damage. A row whose
// id cannot name a folder counts too, with an empty Folder. Reads only; any thread.
struct LostSnapshotFolder {
  std::int64_t Seq = 0;
  std::string SnapshotId;
  std::string Folder;

  // One sentence naming the snapshot and the folder, names escaped for the terminal.
  std::string Describe() const;
};

class LostSnapshotFolders {
 public:
  // Oldest first. The reader's failures pass through.
  static std::vector<LostSnapshotFolder> Find(ManifestDbReader& reader,
                                              const std::string& workspaceRoot,
                                              const std::string& space, std::stop_token stop);
};

}  // namespace kovra
