/*
 * Hashes a group key's text with a single OpenSSL call; the hexadecimal form goes through the same
 * path and only borrows the formatter of the BLAKE3 class.
 */
#include "core/repair/codec/RepairGroupKeyDigest.h"

#include <openssl/evp.h>

#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"

namespace kovra {

std::array<std::uint8_t, RepairGroupKeyDigest::kDigestSize> RepairGroupKeyDigest::Compute(
    std::string_view groupKey) {
  if (AsciiText::IsBlank(groupKey)) {
    throw ArgumentError("Group key must not be null or empty.", "groupKey");
  }
  std::array<std::uint8_t, kDigestSize> digest{};
  unsigned int length = 0;
  // EVP_Digest returns 1 on success; the length test also makes sure that all 32 bytes of the
  // array were filled.
  if (EVP_Digest(groupKey.data(), groupKey.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
          1 ||
      length != kDigestSize) {
    throw KovraError("The system's cryptographic library could not compute a SHA-256 digest.");
  }
  return digest;
}

std::string RepairGroupKeyDigest::ComputeHex(std::string_view groupKey) {
  const auto digest = Compute(groupKey);
  return Blake3HashCalculator::ToHex(digest);
}

}  // namespace kovra
