#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Whole numbers as users type them: on the command line and after "@" in a snapshot selector.
// Pure; any thread.
class IntegerText {
 public:
  // A 32-bit integer with optional ASCII white space around it and one optional "+" or "-"; no
  // result for anything else (empty, other characters, out of range).
  static std::optional<std::int32_t> TryParseInt32(std::string_view text);
  // The same for a 64-bit integer.
  static std::optional<std::int64_t> TryParseInt64(std::string_view text);
  // Whole number with "," between groups of three digits: 1234567 gives "1,234,567".
  static std::string FormatGrouped(std::int64_t value);
};

}  // namespace kovra
