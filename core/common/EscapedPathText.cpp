/*
 * Walks the path from left to right, escaping special ASCII bytes and copying each valid
 * multi-byte UTF-8 sequence whole. Doubling the backslash keeps an escape distinct from the same
 * characters in a real name.
 */
#include "core/common/EscapedPathText.h"

#include <fmt/format.h>

#include "core/common/Utf8Text.h"

namespace kovra {
namespace {

// The length of the UTF-8 sequence a lead byte announces; 0 for a byte that cannot lead one.
std::size_t SequenceLength(unsigned char lead) {
  // C0 and C1 could start only overlong forms, and leads above F4 would pass U+10FFFF, so they get
  // 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::string EscapedPathText::Of(std::string_view path) {
  std::string text;
  text.reserve(path.size());
  for (std::size_t i = 0; i < path.size();) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '\\': text += "\\\\"; break;
        case '\t': text += "\\t"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default:
          if (byte < 0x20 || byte == 0x7F) {
            text += fmt::format("\\x{:02X}", byte);
          } else {
            text += static_cast<char>(byte);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(byte);
    if (length != 0 && i + length <= path.size() && Utf8Text::IsValid(path.substr(i, length))) {
      text.append(path.substr(i, length));
      i += length;
    } else {
      // Just this byte is escaped and the scan resumes at the next one: E2 41 gives "\xE2" and
      // then "A".
      text += fmt::format("\\x{:02X}", byte);
      ++i;
    }
  }
  return text;
}

}  // namespace kovra
