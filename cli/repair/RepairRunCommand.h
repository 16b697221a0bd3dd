#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair run [--space <space>] [--dry-run] <selector>": rebuilds the missing or corrupted
// chunk files of the snapshot from its repair set, all of them or none; with --dry-run only tells
// which could be rebuilt. Prints the run block; exit 0 when every damaged chunk is recoverable, 6
// when one is not, 4 when the snapshot has no repair set, 5 when replacing was blocked (every file
// put back), else the repair command's codes.
class RepairRunCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
