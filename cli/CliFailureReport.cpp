/*
 * Sends error text through C stdio and pairs it with an exit code; both Classified and Fixed reach
 * standard error through Write.
 */
#include "cli/CliFailureReport.h"

#include <cstdio>

namespace kovra {

int CliFailureReport::Classified(std::string_view text, const std::exception& failure,
                                 int defaultCode) {
  Fixed(text, defaultCode);
  return CliExitCodeClassifier::FromException(failure, defaultCode);
}

int CliFailureReport::Fixed(std::string_view text, int code) {
  Write(text);
  return code;
}

void CliFailureReport::Write(std::string_view text) {
  std::fflush(stdout);
  // Written by length, since a string_view need not end in a null character.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace kovra
