#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kovra {

// A set of strings that answers "maybe" or "certainly not" (a Bloom filter over a fixed array of
// bits): MayContain is false only for a string never added, and true for every string added.
// Its memory is fixed at construction whatever is added; the more it holds, the more strings
// never added answer true too, so callers use a "false" to skip work and a "true" to do it.
// Thread-safe: any number of threads add and ask at once; an Add is seen by a MayContain that
// happens after it (a lock or another synchronising step between them).
class ConcurrentBitFilter {
 public:
  // `bits` is rounded up to a multiple of 64, at least 64.
  explicit ConcurrentBitFilter(std::size_t bits);

  void Add(std::string_view key) noexcept;
  bool MayContain(std::string_view key) const noexcept;

 private:
  static constexpr int kProbes = 4;

  std::vector<std::atomic<std::uint64_t>> words_;
  std::size_t bits_;
};

}  // namespace kovra
