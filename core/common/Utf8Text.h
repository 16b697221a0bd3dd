#pragma once

#include <string>
#include <string_view>

namespace kovra {

// UTF-8 well-formedness as the repository's formats need it: names and texts are written as
// standard UTF-8, and bytes that are not become U+FFFD, one per maximal invalid subpart (the
// replacement practice of the Unicode standard), so every reader sees the same text.
class Utf8Text {
 public:
  static bool IsValid(std::string_view text);
  // `text` unchanged when valid; otherwise with U+FFFD in place of each invalid subpart.
  static std::string ReplaceInvalid(std::string_view text);
};

}  // namespace kovra
