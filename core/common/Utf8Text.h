#pragma once

#include <string_view>

namespace kovra {

// Checks on UTF-8 text as the repository stores it. Pure; any thread.
class Utf8Text {
 public:
  // Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
  // above U+10FFFF.
  static bool IsValid(std::string_view text);
};

}  // namespace kovra
