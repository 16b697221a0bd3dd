#include "core/common/Utf16Order.h"

#include <cstdint>

namespace kovra {
namespace {

// Decodes the code point at `at` and advances past it.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int extra = 0;
  std::uint32_t cp = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  }
  if (extra == 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
    ++at;
    return lead;
  }
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      ++at;
      return lead;
    }
    cp = (cp << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// The first UTF-16 code unit of a code point, which decides the order between a supplementary
// code point and a BMP one.
std::uint32_t FirstUnit(std::uint32_t cp) {
  return cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
}

}  // namespace

int Utf16Order::Compare(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const std::uint32_t ca = NextCodePoint(a, i);
    const std::uint32_t cb = NextCodePoint(b, j);
    if (ca == cb) continue;
    const bool bothSupplementary = ca >= 0x10000 && cb >= 0x10000;
    const bool bothBasic = ca < 0x10000 && cb < 0x10000;
    if (bothSupplementary || bothBasic) return ca < cb ? -1 : 1;
    const std::uint32_t ua = FirstUnit(ca);
    const std::uint32_t ub = FirstUnit(cb);
    if (ua != ub) return ua < ub ? -1 : 1;
    // Equal first units cannot happen between a surrogate lead and a BMP code point outside
    // the surrogate range; a lone surrogate encoded in the text falls here.
    return ca < cb ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace kovra
