#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair estimate [--space <space>] [--parallel <N>] <selector>": what repair data for one
// snapshot would cost, without writing anything. Prints the estimate block; exit 0 for a clean
// source, 6 when chunk files are missing or damaged (the block lists samples), else the repair
// command's codes.
class RepairEstimateCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
