/*
 * Hashes streams and byte runs with BLAKE3 and renders the digest as hexadecimal text. ComputeHash
 * feeds a local incremental hasher block by block; callers with their own data get such a hasher
 * from CreateIncrementalHasher, append to it and finalize.
 */
#include "core/common/Blake3HashCalculator.h"

#include "core/common/ByteBuffer.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {

Blake3HashCalculator::Blake3IncrementalHasher::Blake3IncrementalHasher() {
  blake3_hasher_init(&state_);
}

void Blake3HashCalculator::Blake3IncrementalHasher::ThrowIfDisposed() const {
  if (disposed_) throw ObjectDisposedError("Cannot access a disposed object: Blake3IncrementalHasher.");
}

void Blake3HashCalculator::Blake3IncrementalHasher::Append(std::span<const std::uint8_t> bytes) {
  ThrowIfDisposed();
  // An empty span may carry a null data pointer, so it is not passed to the library; the digest is
  // the same without it.
  if (!bytes.empty()) blake3_hasher_update(&state_, bytes.data(), bytes.size());
}

std::string Blake3HashCalculator::Blake3IncrementalHasher::FinalizeHexAndReset() {
  ThrowIfDisposed();
  std::array<std::uint8_t, BLAKE3_OUT_LEN> digest{};
  blake3_hasher_finalize(&state_, digest.data(), digest.size());
  // Starts a fresh state, so the next Append begins a new message with the same hasher.
  blake3_hasher_init(&state_);
  return ToHex(digest);
}

std::string Blake3HashCalculator::ToHex(std::span<const std::uint8_t, BLAKE3_OUT_LEN> digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    // High half first: the byte 0xAF becomes 'A' and then 'F'.
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xF];
  }
  return text;
}

std::string Blake3HashCalculator::ComputeHash(IReadStream& stream,
                                             const std::stop_token& stop) const {
  // One block per thread, kept for the thread's life, so hashing many files allocates nothing.
  thread_local ByteBuffer buffer(kReadBlockSize);
  Blake3IncrementalHasher hasher;
  for (;;) {
    // Checked before each read, so a stop takes effect after at most one block.
    ThrowIfCancellationRequested(stop);
    const std::size_t got = stream.Read(buffer);
    if (got == 0) break;
    hasher.Append(std::span(buffer.data(), got));
  }
  return hasher.FinalizeHexAndReset();
}

std::unique_ptr<IIncrementalHasher> Blake3HashCalculator::CreateIncrementalHasher() const {
  return std::make_unique<Blake3IncrementalHasher>();
}

}  // namespace kovra
