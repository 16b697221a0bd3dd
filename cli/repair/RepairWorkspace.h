#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kovra {

// Where a `kovra repair` subcommand runs, and with how many clean-check workers. Never throws for
// a missing workspace.
class RepairWorkspace {
 public:
  struct SpaceAndParallel {
    std::string Space;
    int Parallel = 1;  // effective worker count, at least 1
  };

  // The current directory itself when it holds ".kovra" and, with `requireManifest`, its
  // manifest.db. Otherwise the two "not a Kovra workspace" lines or the three "ManifestDB not
  // found" lines (with the expected path) go to standard error and there is no result: the
  // subcommand exits with 4.
  static std::optional<std::string> Validate(bool requireManifest);

  // The space: the override when given, else the current space. The worker count: the override,
  // else the configured default, clamped to the processors this process may use (a note on `err`
  // says so when an override was lowered).
  static SpaceAndParallel ResolveSpaceAndParallel(const std::string& workspaceRoot,
                                                  const std::optional<std::string>& spaceOverride,
                                                  std::optional<std::int32_t> parallelOverride,
                                                  std::ostream& err);
};

}  // namespace kovra
