#include "cli/commands/DiffSingleFileRun.h"

#include <unistd.h>

#include <cstdio>

namespace kovra {

void DiffSingleFileRun::PrintErr(const std::string& text) {
  std::fflush(stdout);
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

bool DiffSingleFileRun::StandardErrorRedirected() { return ::isatty(STDERR_FILENO) != 1; }

}  // namespace kovra
