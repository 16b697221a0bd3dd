#include "cli/host/LostSnapshotFolders.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/EscapedPathText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"

namespace kovra {

std::string LostSnapshotFolder::Describe() const {
  if (Folder.empty()) {
    return fmt::format("Complete snapshot '{}' (seq={}) has an id that cannot name a snapshot "
                       "folder.",
                       EscapedPathText::Of(SnapshotId), Seq);
  }
  return fmt::format("Snapshot folder of complete snapshot '{}' (seq={}) is missing: {}",
                     EscapedPathText::Of(SnapshotId), Seq, EscapedPathText::Of(Folder));
}

std::vector<LostSnapshotFolder> LostSnapshotFolders::Find(ManifestDbReader& reader,
                                                          const std::string& workspaceRoot,
                                                          const std::string& space,
                                                          std::stop_token stop) {
  std::vector<LostSnapshotFolder> lost;
  for (const auto& row : reader.ListSnapshotsLite(space, false, std::nullopt, stop)) {
    std::string folder;
    try {
      folder = KovraPaths::GetSnapshotIdPath(workspaceRoot, space, row.SnapshotId);
    } catch (const ArgumentError&) {
      lost.push_back({row.Seq, row.SnapshotId, ""});
      continue;
    }
    // The test the selectors make, so that what they skip is what is reported.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
      lost.push_back({row.Seq, row.SnapshotId, std::move(folder)});
    }
  }
  std::sort(lost.begin(), lost.end(),
            [](const auto& a, const auto& b) { return a.Seq < b.Seq; });
  return lost;
}

}  // namespace kovra
