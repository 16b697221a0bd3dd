#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kovra {

// Minimal JSON text (no white space) for the file-metadata cache's own values. Pure functions.
class JsonArrayText {
 public:
  // Appends `value` as a JSON string: quotes, backslashes and control characters are escaped;
  // every other byte is copied unchanged, so a path that is not valid UTF-8 still round-trips
  // through SQLite's JSON functions byte for byte.
  static void AppendString(std::string& out, std::string_view value);
  // "[]" for no values, otherwise ["a","b",...] in the given order.
  static std::string OfStrings(std::span<const std::string_view> values);
};

}  // namespace kovra
