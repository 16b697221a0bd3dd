#include "cli/host/CliWorkspace.h"

#include <filesystem>
#include <system_error>

#include "cli/host/CliFailureReport.h"
#include "core/common/KovraPaths.h"

namespace kovra {

std::optional<std::string> CliWorkspace::CurrentOrReport() {
  std::error_code error;
  const std::string workspace = std::filesystem::current_path(error).string();
  if (!error && std::filesystem::is_directory(KovraPaths::GetKovraRoot(workspace), error)) {
    return workspace;
  }
  CliFailureReport::Write(
      "Error: This directory is not a Kovra workspace.\n"
      "       Please run 'kovra init' first.\n");
  return std::nullopt;
}

}  // namespace kovra
