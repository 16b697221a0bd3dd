#pragma once

#include <string>
#include <string_view>

namespace kovra {

// UTF-8 as the repository stores it. Names and texts are written as standard UTF-8; bytes that
// are not become U+FFFD, one per maximal invalid subpart (the replacement practice of the Unicode
// standard), so every reader sees the same text. Pure; any thread.
class Utf8Text {
 public:
  // Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
  // above U+10FFFF.
  static bool IsValid(std::string_view text);
  // `text` unchanged when valid; otherwise with U+FFFD in place of each invalid subpart.
  static std::string ReplaceInvalid(std::string_view text);
};

}  // namespace kovra
