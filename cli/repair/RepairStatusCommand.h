#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

// "kovra repair status [--space <space>]": lists the repair sets of repair.db, of one space or of
// all, in any state. Reads only; a workspace without repair.db has none. Prints the status block;
// exit 0, else the repair command's codes.
class RepairStatusCommand {
 public:
  static int Run(const std::vector<std::string>& args, std::stop_token stop);
};

}  // namespace kovra
