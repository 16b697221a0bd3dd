/*
 * Shared preparation for repair commands: one step admits only a usable workspace, the other turns
 * optional overrides into a space name and a degree of parallelism.
 */
#include "cli/RepairWorkspace.h"

#include <algorithm>
#include <iostream>

#include "cli/CliCommandContext.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraPaths.h"

namespace kovra {

std::optional<std::string> RepairWorkspace::Validate(bool requireManifest) {
  const auto context = CliCommandContext::Open();
  if (!context) return std::nullopt;
  // A missing manifest and a workspace that does not open both give nullopt, so the caller cannot
  // tell them apart.
  if (requireManifest && !context->RequireManifest(CliManifestWording::Check)) return std::nullopt;
  return context->Workspace();
}

RepairWorkspace::SpaceAndParallel RepairWorkspace::ResolveSpaceAndParallel(
    const std::string& workspaceRoot, const std::optional<std::string>& spaceOverride,
    std::optional<std::int32_t> parallelOverride, std::ostream& err) {
  SpaceAndParallel resolved;
  resolved.Space = KovraPaths::ResolveSpaceName(workspaceRoot, spaceOverride.value_or(""));
  const int requested =
      parallelOverride ? *parallelOverride : KovraConfig::BuiltInDefaultParallelism(workspaceRoot);
  const int cpu = std::max(1, KovraConfig::AvailableProcessorCount());
  // cpu is at least 1, so the result is too. With cpu 8, a request of 32 becomes 8, 4 stays 4, and
  // 0 becomes 1.
  resolved.Parallel = requested < 1 ? 1 : std::min(requested, cpu);
  if (resolved.Parallel != requested) {
    err << "Note: --parallel " << requested << " is clamped to " << resolved.Parallel
        << " (cpu=" << cpu << ").\n"
        << std::flush;
  }
  return resolved;
}

}  // namespace kovra
