/*
 * Settles the preconditions of a repair subcommand: a usable workspace, the space to work on and a
 * worker count that fits the machine. Validate goes first, since its result is the root that
 * ResolveSpaceAndParallel needs.
 */
#include "cli/repair/RepairWorkspace.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/host/CliWorkspace.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraPaths.h"

namespace kovra {

std::optional<std::string> RepairWorkspace::Validate(bool requireManifest) {
  auto workspace = CliWorkspace::CurrentOrReport();
  if (!workspace || !requireManifest) return workspace;
  const std::string manifestPath = KovraPaths::GetManifestDbPath(*workspace);
  // The error_code overload makes an unreadable path count as a missing manifest instead of
  // throwing.
  std::error_code error;
  if (std::filesystem::is_regular_file(manifestPath, error)) return workspace;
  std::cerr << "Error: ManifestDB not found in this workspace.\n"
            << "       Expected at: " << manifestPath << "\n"
            << "       Please run 'kovra save' first.\n"
            << std::flush;
  return std::nullopt;
}

RepairWorkspace::SpaceAndParallel RepairWorkspace::ResolveSpaceAndParallel(
    const std::string& workspaceRoot, const std::optional<std::string>& spaceOverride,
    std::optional<std::int32_t> parallelOverride, std::ostream& err) {
  SpaceAndParallel resolved;
  resolved.Space = KovraPaths::ResolveSpaceName(workspaceRoot, spaceOverride.value_or(""));
  const int requested =
      parallelOverride ? *parallelOverride : KovraConfig::BuiltInDefaultParallelism(workspaceRoot);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  // With 8 processors, a request of 16 becomes 8 and a request of 0 becomes 1; both differ from
  // the request, so both print the note. A request of 4 passes silently.
  resolved.Parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (resolved.Parallel != requested) {
    err << "Note: --parallel " << requested << " is clamped to " << resolved.Parallel
        << " (cpu=" << cpu << ").\n"
        << std::flush;
  }
  return resolved;
}

}  // namespace kovra
