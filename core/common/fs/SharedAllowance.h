#pragma once

#include <atomic>
#include <cstddef>

namespace kovra {

// A fixed number of units (descriptors kept open, say) that many holders take from one at a time
// and give back, so that all of them together never hold more than its size. Thread-safe.
class SharedAllowance {
 public:
  explicit SharedAllowance(std::size_t size) noexcept : size_(size) {}
  SharedAllowance(const SharedAllowance&) = delete;
  SharedAllowance& operator=(const SharedAllowance&) = delete;

  // Takes one unit; false when all are taken.
  bool TryTake() noexcept {
    std::size_t taken = taken_.load(std::memory_order_relaxed);
    while (taken < size_) {
      if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  // Gives back `count` units taken before.
  void GiveBack(std::size_t count = 1) noexcept {
    taken_.fetch_sub(count, std::memory_order_relaxed);
  }
  std::size_t Taken() const noexcept { return taken_.load(std::memory_order_relaxed); }

 private:
  const std::size_t size_;
  std::atomic<std::size_t> taken_{0};
};

}  // namespace kovra
