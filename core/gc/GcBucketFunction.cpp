#include "core/gc/GcBucketFunction.h"

#include <fmt/format.h>

#include "core/common/Utf8Text.h"

namespace kovra {

std::uint32_t GcBucketFunction::GetBucketIndex(std::string_view id, int prefixLength) {
  if (auto value = TryParseHexPrefix(id, prefixLength)) return *value;
  std::uint32_t hash = 2166136261u;
  for (const char16_t unit : ToUtf16(id)) {
    hash ^= static_cast<std::uint32_t>(unit);
    hash *= 16777619u;
  }
  const std::uint32_t mask =
      prefixLength >= 8 ? 0xFFFFFFFFu : ((1u << (4 * prefixLength)) - 1u);
  return hash & mask;
}

std::optional<std::uint32_t> GcBucketFunction::TryParseHexPrefix(std::string_view text,
                                                                 int digits) {
  if (digits <= 0 || text.size() < static_cast<std::size_t>(digits)) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int nibble = HexNibble(text[static_cast<std::size_t>(i)]);
    if (nibble < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(nibble);
  }
  return value;
}

int GcBucketFunction::HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string GcBucketFunction::FormatBucket(std::uint32_t bucket, int prefixLength) {
  if (prefixLength >= 1 && prefixLength <= 4) return fmt::format("{:0{}X}", bucket, prefixLength);
  return fmt::format("{:X}", bucket);
}

void GcBucketFunction::AsciiToScratch(std::string_view id, std::vector<std::uint8_t>& scratch) {
  scratch.clear();
  bool ascii = true;
  for (const char c : id) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    scratch.assign(id.begin(), id.end());
    return;
  }
  for (const char16_t unit : ToUtf16(id)) scratch.push_back(static_cast<std::uint8_t>(unit & 0xFF));
}

std::u16string GcBucketFunction::ToUtf16(std::string_view text) {
  const std::string valid = Utf8Text::ReplaceInvalid(text);
  std::u16string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const auto b = static_cast<unsigned char>(valid[i]);
    std::uint32_t cp;
    std::size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      len = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      len = 3;
    } else {
      cp = b & 0x07;
      len = 4;
    }
    for (std::size_t k = 1; k < len; ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace kovra
