#include "core/common/SimpleCaseFolding.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "core/common/Utf16Order.h"
#include "core/common/Utf8Text.h"

namespace kovra {

std::string SimpleCaseFolding::ToSimpleUpper(std::string_view text) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
      out.push_back(lead >= 'a' && lead <= 'z' ? static_cast<char>(lead - 32) : text[at]);
      ++at;
      continue;
    }
    const std::size_t length = lead >= 0xE0 ? 3 : 2;
    if (lead < 0xC2 || lead >= 0xF0 || at + length > text.size() ||
        !Utf8Text::IsValid(text.substr(at, length)) || utf8 == static_cast<locale_t>(0)) {
      // Invalid bytes and 4-byte sequences are copied as they are.
      const std::size_t copy = lead >= 0xF0 && at + 4 <= text.size() &&
                                       Utf8Text::IsValid(text.substr(at, 4))
                                   ? 4
                                   : 1;
      out.append(text.substr(at, copy));
      at += copy;
      continue;
    }
    std::uint32_t cp = length == 2 ? (lead & 0x1Fu) : (lead & 0x0Fu);
    for (std::size_t i = 1; i < length; ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
    }
    const auto upper = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    if (upper < 0x80) {
      out.push_back(static_cast<char>(upper));
    } else if (upper < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (upper >> 6)));
      out.push_back(static_cast<char>(0x80 | (upper & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (upper >> 12)));
      out.push_back(static_cast<char>(0x80 | ((upper >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (upper & 0x3F)));
    }
    at += length;
  }
  return out;
}

int SimpleCaseFolding::CompareIgnoreCase(std::string_view a, std::string_view b) {
  return Utf16Order::Compare(ToSimpleUpper(a), ToSimpleUpper(b));
}

bool SimpleCaseFolding::EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return ToSimpleUpper(a) == ToSimpleUpper(b);
}

}  // namespace kovra
