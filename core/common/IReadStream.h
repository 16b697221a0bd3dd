#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kovra {

// A forward-only source of bytes: a file, a buffer in memory or a decompressing reader. One
// reader at a time; implementations are not thread-safe.
class IReadStream {
 public:
  virtual ~IReadStream() = default;
  // Reads up to buffer.size() bytes into `buffer` and returns how many arrived; 0 means the end
  // of the stream (or an empty buffer). Fewer bytes than asked do not mean the end. Throws
  // IoError (or a subclass) on read failures and InvalidDataError for damaged encoded data.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
};

}  // namespace kovra
