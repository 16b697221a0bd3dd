#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/read/repository/SnapshotListItem.h"
#include "gui/read/repository/SqliteGuiManifestStore.h"

namespace kovra::gui {

// Which spaces a workspace has and which complete snapshots a space holds, for every snapshot
// picker. Reads the space folders, the current-space file and manifest.db, never writes. Keeps
// references to its services, which must outlive it. Stateless; any thread (callers use a
// worker and post the result to the UI thread).
class WorkspaceSnapshotIndexService {
 public:
  WorkspaceSnapshotIndexService(const KovraGuiPathService& paths, const SqliteGuiManifestStore& store)
      : paths_(paths), store_(store) {}

  // The folders under .kovra/snapshots (not "current" in any case) and the name in the
  // current-space file, sorted by code unit, without duplicates; empty for a blank workspace or
  // no snapshots folder. Throws the file errors of listing the folder.
  std::vector<std::string> ListSpaces(std::string_view workspace) const;
  // The name in the current-space file (byte-order mark and blanks dropped); none when the file
  // is missing, unreadable or blank, or the workspace is blank.
  std::optional<std::string> ReadCurrentSpace(std::string_view workspace) const;
  // The complete snapshots of the space ("main" when blank), newest first; empty when
  // manifest.db cannot be read. A row that cannot be shown (a creation time out of range) is left
  // out, never the list.
  std::vector<SnapshotListItem> ListSnapshots(std::string_view workspace,
                                              std::string_view space) const;
  // As ListSnapshots, but a manifest.db that exists and cannot be read throws the reader's error
  // (see SqliteGuiManifestStore::ReadSnapshotsLite) instead of giving the empty list.
  std::vector<SnapshotListItem> ReadSnapshots(std::string_view workspace, std::string_view space) const;

 private:
  const KovraGuiPathService& paths_;
  const SqliteGuiManifestStore& store_;
};

}  // namespace kovra::gui
