/*
 * Groups the digits of a number in threes while copying them from left to right.
 */
#include "cli/CliNumberText.h"

namespace kovra {

std::string CliNumberText::FormatGrouped(std::int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The sign is cut from the text instead of negating the value, because the smallest int64 has no
  // positive counterpart.
  if (negative) digits.erase(0, 1);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: before i = 1 and i = 4 in
    // 1234567.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return negative ? "-" + grouped : grouped;
}

}  // namespace kovra
