#pragma once

#include <string>

namespace kovra {

// The program's version text, embedded at build time.
class CliVersion {
 public:
  // The embedded version, trimmed; "unknown" when the build embedded none.
  static std::string Text();
};

}  // namespace kovra
