/*
 * Turns selector text into a form that can be looked up. NormalizeSelector strips white space and
 * quotation marks, and TryParseAtSelector then separates the "@" form from ids and extracts its
 * number through ParseIndex. The parser looks at the very first character, so text with leading
 * space must be normalized beforehand.
 */
#include "core/repair/RepairSnapshotResolver.h"

#include <charconv>
#include <optional>

#include "core/common/AsciiText.h"

namespace kovra {
namespace {

// The number after "@": white space around it and one leading sign allowed; absent unless it is
// a decimal integer that fits 32 bits.
std::optional<std::int32_t> ParseIndex(std::string_view text) {
  text = AsciiText::Trim(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Parsed in 64 bits so that 2147483648 can be read and then refused by the range test below.
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping before the end of the text means trailing characters, as in "3x", and is refused.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::string RepairSnapshotResolver::NormalizeSelector(std::string_view selector) {
  std::string_view text = AsciiText::Trim(selector);
  // The length test keeps a single quotation mark from matching as both ends.
  if (text.size() >= 2 && ((text.front() == '\'' && text.back() == '\'') ||
                           (text.front() == '"' && text.back() == '"'))) {
    text = AsciiText::Trim(text.substr(1, text.size() - 2));
  }
  return std::string(text);
}

bool RepairSnapshotResolver::TryParseAtSelector(std::string_view selector, std::int32_t& index,
                                                std::string& error) {
  // Both outputs are reset first, so an error left from an earlier call cannot be mistaken for
  // this one's.
  index = 0;
  error.clear();
  if (selector.empty() || selector.front() != '@') return false;
  if (selector.size() == 1) {
    error = "Invalid snapshot selector '@'. Use '@0' for latest, '@1' for previous, etc.";
    return true;
  }
  // "@ 2" gives 2, since ParseIndex trims. "@x" yields no number, while "@-1" parses and gets the
  // separate message for negative values.
  const auto parsed = ParseIndex(selector.substr(1));
  if (!parsed) {
    error = "Invalid snapshot selector '" + std::string(selector) +
            "'. Use '@0' for latest, '@1' for previous, etc.";
  } else if (*parsed < 0) {
    error = "Invalid snapshot selector '" + std::string(selector) + "'. '@N' must be >= 0.";
  } else {
    index = *parsed;
  }
  return true;
}

}  // namespace kovra
