#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra {

// An allocator whose default construction leaves a value as the memory holds it, so that growing
// a vector of bytes does not write zeros first. Values constructed from arguments are as usual.
//
// Its memory starts on a cache line. The kernel copies file data into a reader's buffer with
// string moves that run at a fraction of their speed on some processors when the destination is
// not aligned, and a large block from malloc comes from mmap and starts 16 bytes into its page:
// hashing the files of a source tree took a third more system time for it.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  static constexpr std::size_t kAlignment = 64;

  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  // The vector has checked `count` against its max_size.
  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{Alignment()}));
  }
  void deallocate(T* place, std::size_t) noexcept {
    ::operator delete(place, std::align_val_t{Alignment()});
  }

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }

 private:
  static constexpr std::size_t Alignment() noexcept { return std::max(kAlignment, alignof(T)); }
};

// A reusable buffer of bytes that the next reader or decompressor overwrites: the bytes a resize
// adds are not cleared. Chunks are megabytes, and clearing them before zstd or a read fills them
// costs a pass over memory for nothing.
using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace kovra
