#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kovra {

// Identifiers from the kernel's random source (getrandom(2)). Thread-safe.
class KovraUuid {
 public:
  // A version-7 UUID, lower-case and hyphenated, whose 48-bit time field is `unixMilliseconds`.
  static std::string NewV7(std::int64_t unixMilliseconds);
  // A version-7 UUID for the current time.
  static std::string NewV7();
  // 32 lower-case hexadecimal digits without hyphens: the suffix of temporary file names. Each
  // thread draws them from a pool it refills from the kernel's source every 256 names.
  static std::string NewGuidHex();
  // Fills `buffer` with random bytes; throws IoError when the kernel gives none.
  static void FillRandom(void* buffer, std::size_t size);
};

}  // namespace kovra
