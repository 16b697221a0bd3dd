#pragma once

#include <string>
#include <string_view>

namespace kovra {

// Text helpers that fold or trim only ASCII, as the command line and the repository's file
// formats do; other bytes of UTF-8 text pass through untouched.
class AsciiText {
 public:
  static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
  static bool ContainsIgnoreCase(std::string_view text, std::string_view part);
  static std::string ToLower(std::string_view text);
  static std::string ToUpper(std::string_view text);
  // White space here is the ASCII set " \t\n\v\f\r".
  static std::string_view Trim(std::string_view text);
  // Empty or white space only.
  static bool IsBlank(std::string_view text) { return Trim(text).empty(); }
  static bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
  }
  // Only the digits 0-9 and the letters a-f in either case (true for empty text).
  static bool IsHex(std::string_view text);
  // `path` without the "/" at its end, keeping a lone "/".
  static std::string TrimTrailingSlashes(std::string path);
};

}  // namespace kovra
