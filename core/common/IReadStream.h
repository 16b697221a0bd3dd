#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
  // How many bytes the stream expects to deliver from here on, when it knows: a reader may size
  // its buffers from it, but must not rely on it (a file may grow or shrink while it is read).
  virtual std::optional<std::uint64_t> LengthHint() const { return std::nullopt; }
};

}  // namespace kovra
