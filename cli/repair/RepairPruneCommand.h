#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair prune [--space <space>] [--dry-run]": removes the repair sets of deleted snapshots
// and unfinished sets (of one space, or all), then the groups and shard files nothing uses any
// more; with --dry-run only lists them. Prints the prune block; exit 0, else the repair command's
// codes.
class RepairPruneCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
