/*
 * Converts between text and whole numbers. The 32-bit parser narrows the result of the 64-bit one,
 * which handles the sign itself and reads the digits as an unsigned magnitude.
 */
#include "core/common/IntegerText.h"

#include <charconv>
#include <climits>

#include "core/common/AsciiText.h"

namespace kovra {

std::optional<std::int32_t> IntegerText::TryParseInt32(std::string_view text) {
  const auto value = TryParseInt64(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<std::int64_t> IntegerText::TryParseInt64(std::string_view text) {
  text = AsciiText::Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A digit must follow the optional sign, so "+-5" and "- 5" give no result.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) {
    // A negative magnitude may reach 2^63, one more than a positive one. Subtracting from zero in
    // unsigned arithmetic avoids signed overflow for that value.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::string IntegerText::FormatGrouped(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  if (negative) digits.erase(0, 1);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: for 1234567 at i = 1 (six left)
    // and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return negative ? "-" + grouped : grouped;
}

}  // namespace kovra
