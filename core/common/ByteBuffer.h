#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace kovra {

// An allocator whose default construction leaves a value as the memory holds it, so that growing
// a vector of bytes does not write zeros first. Values constructed from arguments are as usual.
template <class T>
class DefaultInitAllocator : public std::allocator<T> {
 public:
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  using std::allocator<T>::allocator;

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// A reusable buffer of bytes that the next reader or decompressor overwrites: the bytes a resize
// adds are not cleared. Chunks are megabytes, and clearing them before zstd or a read fills them
// costs a pass over memory for nothing.
using ByteBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

}  // namespace kovra
