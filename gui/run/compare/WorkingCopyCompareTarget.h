#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace kovra::gui {

// Receives the status texts of a comparison launcher for the caller's status line; an empty text
// clears it. May be empty.
using CompareStatusCallback = std::function<void(const QString& text)>;

// One path of a loaded snapshot to compare with the working folder, checked the way every
// Files-tab comparison launcher checks it. Plain data; any thread.
struct WorkingCopyCompareTarget {
  // Trimmed.
  QString WorkspaceRoot;
  QString Space;
  QString SnapshotId;
  // As the caller passed it.
  QString RelativePath;
  // The absolute working-folder path of RelativePath (the root itself for an empty path).
  QString WorkingPath;

  // The target, or none with the information message to show in `refusal`: the root is blank or
  // no existing folder, the space or snapshot id is blank, or the path leaves the working folder.
  static std::optional<WorkingCopyCompareTarget> TryCheck(const QString& workspaceRoot, const QString& space,
                                                          const QString& snapshotId,
                                                          const QString& relativePath, QString& refusal);
};

}  // namespace kovra::gui
