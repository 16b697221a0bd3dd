#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Numbers typed on the command line. Pure; any thread.
class CliNumberText {
 public:
  // A 32-bit integer with optional ASCII white space around it and an optional "+" or "-";
  // no result for anything else (empty, other characters, out of range).
  static std::optional<std::int32_t> TryParseInt32(std::string_view text);
  // Whole number with "," between groups of three digits: 1234567 gives "1,234,567".
  static std::string FormatGrouped(std::int64_t value);
};

}  // namespace kovra
