#include "cli/host/CliCommandContext.h"

#include <fmt/format.h>

#include "cli/host/CliFailureReport.h"
#include "cli/host/CliWorkspace.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/RefusalErrors.h"
#include "core/common/fs/DurableFiles.h"
#include "core/snapshot/UncommittedManifestDb.h"

namespace kovra {

std::optional<CliCommandContext> CliCommandContext::Open() {
  auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace) return std::nullopt;
  return CliCommandContext(std::move(*workspace));
}

std::string CliCommandContext::ManifestPath() const {
  return KovraPaths::GetManifestDbPath(workspace_);
}

std::string CliCommandContext::Space(const std::optional<std::string>& option) const {
  return KovraPaths::ResolveSpaceName(workspace_, option.value_or(""));
}

bool CliCommandContext::HasManifest() const {
  // Whatever stands there is the opening's to judge: a link or a FIFO in place of the database,
  // or a link on the way to it, is damage reported with its path, not a database never saved.
  // Only the database a killed first save left is as good as none.
  try {
    return DurableFiles::Exists(ManifestPath()) &&
           !UncommittedManifestDb::IsUncommitted(workspace_);
  } catch (const RepositoryDamageError&) {
    return true;
  }
}

bool CliCommandContext::RequireManifest(CliManifestWording wording) const {
  if (HasManifest()) return true;
  CliFailureReport::NotFound(MissingManifestText(wording, ManifestPath()));
  return false;
}

void CliCommandContext::ThrowIfManifestMissing() const {
  if (!HasManifest()) {
    throw FileNotFoundError(MissingManifestText(CliManifestWording::Short, ManifestPath()));
  }
}

std::string CliCommandContext::MissingManifestText(CliManifestWording wording,
                                                   const std::string& manifestPath) {
  switch (wording) {
    case CliManifestWording::Short:
      return fmt::format("manifest.db not found: {}", manifestPath);
    case CliManifestWording::Extract:
      return fmt::format(
          "Error: manifest.db not found.\n"
          "       Expected: {}\n"
          "       This workspace may not contain any compact snapshots yet.\n",
          manifestPath);
    case CliManifestWording::Fuse:
      return fmt::format(
          "Error: manifest.db not found: {}\n"
          "       Run a save command that writes manifest.db first.\n",
          manifestPath);
    case CliManifestWording::Validate:
      return fmt::format(
          "Error: Manifest DB not found in this workspace.\n"
          "       Expected at: {}\n",
          manifestPath);
    case CliManifestWording::Check:
      break;
  }
  return fmt::format(
      "Error: ManifestDB not found in this workspace.\n"
      "       Expected at: {}\n"
      "       Please run 'kovra save' first.\n",
      manifestPath);
}

}  // namespace kovra
