#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair clear (--space <space> | --all-spaces) (--dry-run | --force)": removes all repair
// data of one space or of every space; --dry-run only counts it. Prints the clear block; exit 0,
// else the repair command's codes.
class RepairClearCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
