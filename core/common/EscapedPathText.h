#pragma once

#include <string>
#include <string_view>

namespace kovra {

// A path as one line a terminal shows safely and a reader can map back to the bytes: valid UTF-8
// stays as it is; "\" becomes "\\"; tab, newline and carriage return become "\t", "\n", "\r";
// other control bytes and every byte that is not part of valid UTF-8 become "\xNN" (two upper-case
// hexadecimal digits). Stateless; any thread.
class EscapedPathText {
 public:
  static std::string Of(std::string_view path);
};

}  // namespace kovra
