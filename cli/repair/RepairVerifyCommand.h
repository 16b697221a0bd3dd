#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair verify [--space <space>] <selector>": checks, without changing anything, that the
// newest complete repair set of the snapshot still matches it and that its shard files are all
// there at their recorded lengths. Prints the verify block; exit 0 when OK, 6 with issues, 4 when
// the snapshot has no repair set, else the repair command's codes.
class RepairVerifyCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
