#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {

// The form in which repair.db keeps a group key: the SHA-256 digest of the key text's UTF-8
// bytes (the key text itself is never stored). The database allows each digest once, so the same
// members with the same lengths and coding can never be stored as two groups. Stateless; safe
// from any thread.
class RepairGroupKeyDigest {
 public:
  static constexpr std::size_t kDigestSize = 32;

  // ArgumentError "Group key must not be null or empty." (parameter "groupKey") for a blank key.
  static std::array<std::uint8_t, kDigestSize> Compute(std::string_view groupKey);
  // The digest as 64 upper-case hexadecimal digits, as repair.db reads it back.
  static std::string ComputeHex(std::string_view groupKey);
};

}  // namespace kovra
