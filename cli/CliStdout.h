#pragma once

namespace kovra {

// The end of a command's report on standard output. A report that could not be written (a closed
// pipe, a full disk) must never end as success.
class CliStdout {
 public:
  // Flushes standard output. On failure writes "Error: The report could not be written to
  // standard output." on standard error and returns false.
  static bool FlushOrReport();
};

}  // namespace kovra
