#pragma once

#include <string_view>

namespace kovra {

// Orders UTF-8 names as the repository's formats do: by their UTF-16 code units, compared as
// unsigned numbers. This equals code-point order except that code points from U+10000 up (stored
// as surrogates 0xD800..0xDFFF) sort below U+E000..U+FFFF. Tree payloads and merges depend on it.
// A byte that is not part of valid UTF-8 counts as the code point of its own value.
class Utf16Order {
 public:
  // Negative, zero or positive as `a` sorts before, equal to or after `b`.
  static int Compare(std::string_view a, std::string_view b);
  static bool Less(std::string_view a, std::string_view b) { return Compare(a, b) < 0; }
};

// A comparator object for sorted containers and std::sort.
struct Utf16Less {
  bool operator()(std::string_view a, std::string_view b) const { return Utf16Order::Less(a, b); }
};

}  // namespace kovra
