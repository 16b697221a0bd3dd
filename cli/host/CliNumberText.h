#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Numbers typed on the command line. Pure; any thread.
class CliNumberText {
 public:
  // Whole number with "," between groups of three digits: 1234567 gives "1,234,567".
  static std::string FormatGrouped(std::int64_t value);
};

}  // namespace kovra
