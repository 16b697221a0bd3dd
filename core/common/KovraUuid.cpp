#include "core/common/KovraUuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0xF]);
  }
  return text;
}

}  // namespace

void KovraUuid::FillRandom(void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw IoError(fmt::format("Could not read random bytes from the kernel: {}.",
                                std::strerror(errno)));
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

std::string KovraUuid::NewV7(std::int64_t unixMilliseconds) {
  std::array<std::uint8_t, 16> bytes{};
  FillRandom(bytes.data(), bytes.size());
  const auto ms = static_cast<std::uint64_t>(unixMilliseconds);
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  bytes[6] = static_cast<std::uint8_t>(0x70 | (bytes[6] & 0x0F));
  bytes[8] = static_cast<std::uint8_t>(0x80 | (bytes[8] & 0x3F));
  const std::string hex = ToHex(bytes.data(), bytes.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

std::string KovraUuid::NewV7() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return NewV7(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string KovraUuid::NewGuidHex() {
  // A save names one staging file per chunk it stores: one read of the kernel's source serves
  // the next 256 names of the thread instead of one each.
  constexpr std::size_t kGuidBytes = 16;
  thread_local std::array<std::uint8_t, 256 * kGuidBytes> pool{};
  thread_local std::size_t used = pool.size();
  if (used == pool.size()) {
    FillRandom(pool.data(), pool.size());
    used = 0;
  }
  std::string text = ToHex(pool.data() + used, kGuidBytes);
  used += kGuidBytes;
  return text;
}

}  // namespace kovra
