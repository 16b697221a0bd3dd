#include "core/cas/FastCdcChunker.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

std::array<std::uint32_t, 256> BuildGearTable() {
  std::array<std::uint32_t, 256> table{};
  std::uint32_t x = 0x12345678u;
  for (auto& entry : table) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    entry = x;
  }
  return table;
}

// Reads straight into the tail of the chunk buffer, which then becomes the chunk handed out:
// a byte is copied once on its way in, and only the few bytes read past a cut move to the next
// chunk's buffer. The buffer holds the current chunk's bytes from its start, then at most one
// read of bytes not yet examined. Sized from the stream's length when it tells it, a file's
// buffer is allocated once instead of growing (and copying) as the file is read.
class FastCdcSequence : public IChunkSequence {
 public:
  FastCdcSequence(const FastCdcChunker& chunker, IReadStream& stream, std::stop_token stop)
      : stream_(stream),
        stop_(std::move(stop)),
        gear_(FastCdcChunker::GearTable()),
        minSize_(static_cast<std::size_t>(chunker.MinSize())),
        maxSize_(static_cast<std::size_t>(chunker.MaxSize())),
        mask_(chunker.Mask()) {}

  // Cancellation is observed at every chunk and around every read, not per byte: the per-byte
  // loop is the hot path of every save.
  std::optional<ChunkBlock> Next() override {
    ThrowIfCancellationRequested(stop_);
    for (;;) {
      if (examined_ < buffer_.size()) {
        const std::size_t cut = Scan();
        if (cut > 0) return Emit(cut);
        continue;
      }
      if (ended_) return buffer_.empty() ? std::nullopt : std::optional(Emit(buffer_.size()));
      ThrowIfCancellationRequested(stop_);
      const std::size_t size = buffer_.size();
      if (buffer_.capacity() < size + FastCdcChunker::kReadSize) Grow(size);
      buffer_.resize(size + FastCdcChunker::kReadSize);
      const std::size_t got =
          stream_.Read(std::span(buffer_.data() + size, FastCdcChunker::kReadSize));
      buffer_.resize(size + got);
      ThrowIfCancellationRequested(stop_);
      if (got == 0) ended_ = true;
    }
  }

 private:
  // Examines the bytes read but not yet examined; returns the chunk's length when one of them
  // ends the chunk, else 0. Bytes before minSize only feed the hash; they cannot end a chunk.
  std::size_t Scan() {
    const std::uint8_t* bytes = buffer_.data();
    const std::size_t size = buffer_.size();
    std::uint32_t h = hash_;
    std::size_t i = examined_;
    const std::size_t untilMin = std::min(size, minSize_ - 1);
    for (; i < untilMin; ++i) h = (h << 1) + gear_[bytes[i]];
    const std::size_t end = std::min(size, maxSize_);
    // Four bytes per step with one branch: the hash chain is one add per byte, so the branches
    // would otherwise cost as much as the hashing.
    for (; i + 4 <= end; i += 4) {
      const std::uint32_t h1 = (h << 1) + gear_[bytes[i]];
      const std::uint32_t h2 = (h1 << 1) + gear_[bytes[i + 1]];
      const std::uint32_t h3 = (h2 << 1) + gear_[bytes[i + 2]];
      const std::uint32_t h4 = (h3 << 1) + gear_[bytes[i + 3]];
      if (((h1 & mask_) == 0) | ((h2 & mask_) == 0) | ((h3 & mask_) == 0) |
          ((h4 & mask_) == 0)) {
        break;  // the byte-wise loop below finds which one
      }
      h = h4;
    }
    for (; i < end; ++i) {
      h = (h << 1) + gear_[bytes[i]];
      if ((h & mask_) == 0) {
        hash_ = h;
        examined_ = i + 1;
        return i + 1;
      }
    }
    hash_ = h;
    examined_ = i;
    return examined_ == maxSize_ ? maxSize_ : 0;
  }

  ChunkBlock Emit(std::size_t length) {
    std::vector<std::uint8_t> next;
    const std::size_t rest = buffer_.size() - length;
    if (rest > 0 || !ended_) {
      next.reserve(Capacity(rest));
      next.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(length), buffer_.end());
    }
    buffer_.resize(length);
    ChunkBlock block;
    block.Offset = chunkStart_;
    block.Length = static_cast<std::int32_t>(length);
    block.Data = std::exchange(buffer_, std::move(next));
    examined_ = 0;
    hash_ = 0;
    chunkStart_ += static_cast<std::int64_t>(length);
    return block;
  }

  // Room for a chunk whose buffer already holds `held` bytes: all that the stream says is left
  // (up to a whole chunk), else a start that doubles as the chunk grows.
  std::size_t Capacity(std::size_t held) const {
    const std::size_t limit = maxSize_ + FastCdcChunker::kReadSize;
    if (const auto unread = stream_.LengthHint()) {
      const std::uint64_t wanted = held + *unread + FastCdcChunker::kReadSize;
      return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, limit));
    }
    return std::min<std::size_t>(std::max<std::size_t>(held + FastCdcChunker::kReadSize, 65536),
                                 limit);
  }

  // Makes room for one more read after `size` bytes: the stream's length said less than it
  // holds, or it gave none.
  void Grow(std::size_t size) {
    const std::size_t needed = size + FastCdcChunker::kReadSize;
    const std::size_t limit = maxSize_ + FastCdcChunker::kReadSize;
    std::size_t capacity = std::max({buffer_.capacity() * 2, Capacity(size), needed});
    buffer_.reserve(std::min(capacity, std::max(limit, needed)));
  }

  IReadStream& stream_;
  std::stop_token stop_;
  const std::array<std::uint32_t, 256>& gear_;
  const std::size_t minSize_;
  const std::size_t maxSize_;
  const std::uint32_t mask_;
  std::vector<std::uint8_t> buffer_;
  std::size_t examined_ = 0;
  std::uint32_t hash_ = 0;
  std::int64_t chunkStart_ = 0;
  bool ended_ = false;
};

}  // namespace

const std::array<std::uint32_t, 256>& FastCdcChunker::GearTable() {
  static const std::array<std::uint32_t, 256> table = BuildGearTable();
  return table;
}

FastCdcChunker::FastCdcChunker(std::int32_t minSize, std::int32_t avgSize, std::int32_t maxSize)
    : minSize_(minSize), avgSize_(avgSize), maxSize_(maxSize) {
  if (minSize <= 0) throw ArgumentOutOfRangeError("minSize must be greater than 0.", "minSize");
  if (avgSize <= minSize) {
    throw ArgumentOutOfRangeError("avgSize must be greater than minSize.", "avgSize");
  }
  if (maxSize < avgSize) {
    throw ArgumentOutOfRangeError("maxSize must be at least avgSize.", "maxSize");
  }
  int k = 0;
  for (std::int32_t v = avgSize; v > 1; v /= 2) ++k;
  const int bits = std::max(k - 1, 1);
  mask_ = (1u << bits) - 1;
}

std::unique_ptr<IChunkSequence> FastCdcChunker::Chunk(IReadStream& stream,
                                                      std::stop_token stop) const {
  return std::make_unique<FastCdcSequence>(*this, stream, std::move(stop));
}

}  // namespace kovra
