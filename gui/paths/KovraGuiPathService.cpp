#include "gui/paths/KovraGuiPathService.h"

#include "core/common/AsciiText.h"
#include "core/common/KovraPaths.h"

namespace kovra::gui {

std::string KovraGuiPathService::GetNotePath(std::string_view workspace, std::string_view space,
                                             std::string_view snapshotId) const {
  const std::string_view trimmedSpace = AsciiText::Trim(space);
  return KovraPaths::GetNotePath(KovraPaths::GetSnapshotIdPath(
      workspace, trimmedSpace.empty() ? std::string_view("main") : trimmedSpace, snapshotId));
}

}  // namespace kovra::gui
