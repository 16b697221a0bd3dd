/*
 * Flushes before testing the stream, since buffered text may show its write error only then.
 */
#include "cli/CliStdout.h"

#include <iostream>

namespace kovra {

bool CliStdout::FlushOrReport() {
  std::cout.flush();
  if (std::cout) return true;
  std::cerr << "Error: The report could not be written to standard output.\n" << std::flush;
  return false;
}

}  // namespace kovra
