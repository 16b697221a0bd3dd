#pragma once

#include <exception>
#include <string_view>

#include "cli/CliExitCodeClassifier.h"

namespace kovra {

// How every command ends a run that failed: it writes the command's own error lines on standard
// error (after flushing standard output, so a redirected run keeps both streams in order) and
// gives the exit code. The code comes from CliExitCodeClassifier; only where a command's code is
// fixed rather than classified (a usage error, a cancel, a refusal that always means 1) the
// caller names it with the classifier's constants. Stateless; main thread.
class CliFailureReport {
 public:
  // Writes `text` unchanged (the caller ends each line in "\n") and gives the classified code of
  // `failure`, `defaultCode` when no phrase or type decides.
  static int Classified(std::string_view text, const std::exception& failure,
                        int defaultCode = CliExitCodeClassifier::kFailure);
  // Writes `text` unchanged on standard error after flushing standard output; for lines that
  // come before the command's end (a warning, the first of several refusals).
  static void Write(std::string_view text);
  // Writes `text` unchanged and gives `code`.
  static int Fixed(std::string_view text, int code);
  static int Usage(std::string_view text) { return Fixed(text, CliExitCodeClassifier::kUsage); }
  static int NotFound(std::string_view text) {
    return Fixed(text, CliExitCodeClassifier::kNotFound);
  }
  static int Failed(std::string_view text) { return Fixed(text, CliExitCodeClassifier::kFailure); }
  static int Canceled(std::string_view text) {
    return Fixed(text, CliExitCodeClassifier::kCanceled);
  }
};

}  // namespace kovra
