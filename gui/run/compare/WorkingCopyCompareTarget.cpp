#include "gui/run/compare/WorkingCopyCompareTarget.h"

#include <QFileInfo>

#include "gui/run/compare/ComparisonLaunchPaths.h"

namespace kovra::gui {

std::optional<WorkingCopyCompareTarget> WorkingCopyCompareTarget::TryCheck(const QString& workspaceRoot,
                                                                           const QString& space,
                                                                           const QString& snapshotId,
                                                                           const QString& relativePath,
                                                                           QString& refusal) {
  WorkingCopyCompareTarget target{workspaceRoot.trimmed(), space.trimmed(), snapshotId.trimmed(), relativePath, {}};
  if (target.WorkspaceRoot.isEmpty() || !QFileInfo(target.WorkspaceRoot).isDir()) {
    refusal = QStringLiteral("Working folder is not set or does not exist.");
    return std::nullopt;
  }
  if (target.Space.isEmpty() || target.SnapshotId.isEmpty()) {
    refusal = QStringLiteral("Snapshot is not selected.");
    return std::nullopt;
  }
  const auto resolved = ComparisonLaunchPaths::TryResolveWorkspacePathSafe(target.WorkspaceRoot, relativePath);
  if (!resolved) {
    refusal = QStringLiteral("Invalid relative path (outside workspace).");
    return std::nullopt;
  }
  target.WorkingPath = *resolved;
  return target;
}

}  // namespace kovra::gui
