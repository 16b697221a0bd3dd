#include "core/common/ConcurrentBitFilter.h"

#include <functional>

namespace kovra {
namespace {

// Spreads the probes of one key over the whole array (a 64-bit finaliser).
std::uint64_t Mix(std::uint64_t value) noexcept {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdULL;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ULL;
  return value ^ (value >> 33);
}

}  // namespace

ConcurrentBitFilter::ConcurrentBitFilter(std::size_t bits)
    : words_(bits == 0 ? 1 : (bits + 63) / 64), bits_(words_.size() * 64) {}

void ConcurrentBitFilter::Add(std::string_view key) noexcept {
  std::uint64_t hash = std::hash<std::string_view>{}(key);
  for (int probe = 0; probe < kProbes; ++probe) {
    hash = Mix(hash + static_cast<std::uint64_t>(probe));
    const std::size_t bit = hash % bits_;
    words_[bit / 64].fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
  }
}

bool ConcurrentBitFilter::MayContain(std::string_view key) const noexcept {
  std::uint64_t hash = std::hash<std::string_view>{}(key);
  for (int probe = 0; probe < kProbes; ++probe) {
    hash = Mix(hash + static_cast<std::uint64_t>(probe));
    const std::size_t bit = hash % bits_;
    const std::uint64_t word = words_[bit / 64].load(std::memory_order_relaxed);
    if ((word & (std::uint64_t{1} << (bit % 64))) == 0) return false;
  }
  return true;
}

}  // namespace kovra
