#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair prepare [--space <space>] [--parallel <N>] <selector>": creates the repair data of
// one snapshot, or reuses its complete set when the source is unchanged. Prints the prepare block;
// exit 0 when done, 6 when the source is not clean (nothing written), 130 when cancelled (what
// the run had written is undone), else the repair command's codes.
class RepairPrepareCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
