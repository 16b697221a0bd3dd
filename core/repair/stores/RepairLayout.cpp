#include "core/repair/stores/RepairLayout.h"

#include <filesystem>
#include <string>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/ConfinedDirectory.h"
#include "core/common/fs/FileErrors.h"

namespace kovra {

void RepairLayout::ValidateWorkspaceRoot(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("Workspace root must not be null or empty.", "workspaceRoot");
  }
}

void RepairLayout::Ensure(std::string_view workspaceRoot) {
  ValidateWorkspaceRoot(workspaceRoot);
  const std::string kovraRoot = KovraPaths::GetKovraRoot(workspaceRoot);
  std::error_code error;
  std::filesystem::create_directories(kovraRoot, error);
  if (error) FileErrors::ThrowForErrno(error.value(), "create the folder", kovraRoot);

  const ConfinedDirectory repository(kovraRoot, ConfinedDirectory::LinkMeaning::Damage);
  const std::string folders[] = {
      KovraPaths::GetRepairRoot(workspaceRoot),        KovraPaths::GetRepairCasRoot(workspaceRoot),
      KovraPaths::GetRepairShardRoot(workspaceRoot),   KovraPaths::GetRepairTempRoot(workspaceRoot),
      KovraPaths::GetRepairRunTempRoot(workspaceRoot),
  };
  for (const auto& folder : folders) {
    repository.OpenDirectory(std::string_view(folder).substr(kovraRoot.size() + 1), true);
  }
}

}  // namespace kovra
