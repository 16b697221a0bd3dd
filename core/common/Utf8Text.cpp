#include "core/common/Utf8Text.h"

#include <cstdint>
#include <cstring>

namespace kovra {
namespace {

// The length of the well-formed sequence at `at`, or 0 with `invalidLength` set to the length of
// the maximal invalid subpart (at least 1).
std::size_t SequenceLength(std::string_view text, std::size_t at, std::size_t& invalidLength) {
  const auto lead = static_cast<unsigned char>(text[at]);
  invalidLength = 1;
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) low = 0xA0;    // overlong
    if (lead == 0xED) high = 0x9F;   // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;    // overlong
    if (lead == 0xF4) high = 0x8F;   // above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (at + i >= text.size()) return 0;
    const auto next = static_cast<unsigned char>(text[at + i]);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
    invalidLength = i + 1;
  }
  return need + 1;
}

}  // namespace

bool Utf8Text::IsValid(std::string_view text) {
  std::size_t at = 0;
  std::size_t invalid = 0;
  while (at < text.size()) {
    // Names and hashes are nearly all ASCII: eight bytes at a time while no high bit is set.
    if (at + sizeof(std::uint64_t) <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + at, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        at += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = SequenceLength(text, at, invalid);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Utf8Text::ReplaceInvalid(std::string_view text) {
  if (IsValid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t at = 0;
  std::size_t invalid = 0;
  while (at < text.size()) {
    const std::size_t length = SequenceLength(text, at, invalid);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      at += invalid;
    } else {
      out.append(text.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace kovra
