#include "gui/read/paths/KovraGuiPathService.h"

#include <QDir>
#include <QFileInfo>

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"

namespace kovra::gui {

std::string KovraGuiPathService::GetNotePath(std::string_view workspace, std::string_view space,
                                             std::string_view snapshotId) const {
  const std::string_view trimmedSpace = AsciiText::Trim(space);
  return KovraPaths::GetNotePath(KovraPaths::GetSnapshotIdPath(
      workspace, trimmedSpace.empty() ? std::string_view("main") : trimmedSpace, snapshotId));
}

std::string KovraGuiPathService::GetManifestDbPath(std::string_view workspace) const {
  return KovraPaths::GetManifestDbPath(workspace);
}

std::string KovraGuiPathService::GetRepairDbPath(std::string_view workspace) const {
  return KovraPaths::GetRepairDbPath(workspace);
}

std::string KovraGuiPathService::GetActivityDbPath(std::string_view workspace) const {
  return KovraPaths::GetActivityDbPath(workspace);
}

std::string KovraGuiPathService::GetActivitySettingsPath(std::string_view workspace) const {
  return KovraPaths::GetActivitySettingsPath(workspace);
}

bool KovraGuiPathService::WorkspaceLooksInitialized(const QString& workspace) {
  return QFileInfo(QDir(workspace).filePath(QStringLiteral(".kovra"))).isDir();
}

}  // namespace kovra::gui
