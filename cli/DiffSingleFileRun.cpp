#include "cli/DiffSingleFileRun.h"

#include <cstdio>

namespace kovra {

void DiffSingleFileRun::PrintErr(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace kovra
