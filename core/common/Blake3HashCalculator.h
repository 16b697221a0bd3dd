#pragma once

#include <blake3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

#include "core/common/IHashCalculator.h"

namespace kovra {

// BLAKE3, unkeyed, 32 bytes of output, rendered as 64 upper-case hexadecimal digits. Stateless:
// one instance may be shared by any number of threads.
class Blake3HashCalculator : public IHashCalculator {
 public:
  // Owns one BLAKE3 state; one user at a time.
  class Blake3IncrementalHasher : public IIncrementalHasher {
   public:
    Blake3IncrementalHasher();
    Blake3IncrementalHasher(const Blake3IncrementalHasher&) = delete;
    Blake3IncrementalHasher& operator=(const Blake3IncrementalHasher&) = delete;

    void Append(std::span<const std::uint8_t> bytes) override;
    std::string FinalizeHexAndReset() override;
    void Dispose() override { disposed_ = true; }

   private:
    void ThrowIfDisposed() const;

    blake3_hasher state_;
    bool disposed_ = false;
  };

  // Whole-stream hashing reads blocks of this size into a thread's cache-aligned buffer: nearly
  // every source file in one call straight into it, and a block small enough to be hashed while
  // the processor's cache still holds it: on processors with 512 KiB of second-level cache each,
  // blocks of 128 KiB hashed a source tree faster than blocks of 512 KiB.
  static constexpr std::size_t kReadBlockSize = 128u << 10;

  std::string ComputeHash(IReadStream& stream, const std::stop_token& stop = {}) const override;
  std::unique_ptr<IIncrementalHasher> CreateIncrementalHasher() const override;

  // The text form of a 32-byte digest.
  static std::string ToHex(std::span<const std::uint8_t, BLAKE3_OUT_LEN> digest);
};

}  // namespace kovra
