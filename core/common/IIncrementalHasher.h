#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kovra {

// A hash state fed piece by piece. Not thread-safe: one user at a time.
class IIncrementalHasher {
 public:
  virtual ~IIncrementalHasher() = default;
  // Feeds `bytes` to the state without copying them; an empty span changes nothing.
  // Throws ObjectDisposedError after Dispose.
  virtual void Append(std::span<const std::uint8_t> bytes) = 0;
  // The hash of everything appended since creation or the last reset, as 64 upper-case
  // hexadecimal digits; the state then starts empty again. Throws ObjectDisposedError after
  // Dispose.
  virtual std::string FinalizeHexAndReset() = 0;
  // Releases the state; a second call does nothing. The destructor disposes too.
  virtual void Dispose() = 0;
};

}  // namespace kovra
