#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "core/common/BoundedChannel.h"
#include "core/common/ByteBuffer.h"
#include "core/common/WorkerGroup.h"

namespace kovra {

// The chunks of one content in chunk order, each read from the chunk store, decompressed and
// checked against its id (ZstdCasChunkStore::LoadChunkInto) by a loader thread of its own up to
// two chunks ahead of the caller, so writing one chunk out overlaps loading the next.
//
// Threads: the loader starts in the constructor (in a WorkerGroup: ThreadStartError when it
// cannot); one thread calls Next. The loader stops at the last chunk, on the caller's token, at
// its first failure (handed to Next) and when the object is destroyed, which waits for it.
// Failures from Next: the loader's (a chunk id in manifest.db that is not 64 hexadecimal digits
// as InvalidDataError, LoadChunkInto's and the database's errors) and OperationCanceledError.
class ChunkReadAhead {
 public:
  ChunkReadAhead(std::string casStoreRoot, std::string manifestDbPath, std::string contentHash,
                 std::stop_token stop);
  ~ChunkReadAhead() = default;
  ChunkReadAhead(const ChunkReadAhead&) = delete;
  ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

  // The next chunk's bytes, valid until the next call; nothing after the last chunk.
  std::optional<std::span<const std::uint8_t>> Next();

 private:
  struct Loaded {
    ByteBuffer Buffer;
    std::size_t Size = 0;
  };
  static constexpr std::size_t kAhead = 2;

  void Load(std::stop_token stop);

  const std::string casStoreRoot_;
  const std::string manifestDbPath_;
  const std::string contentHash_;
  BoundedChannel<Loaded> loaded_{kAhead};
  // Buffers back from the caller for the loader to fill again: one per chunk in flight and the
  // one the caller holds.
  BoundedChannel<ByteBuffer> spare_{kAhead + 1};
  std::optional<Loaded> current_;
  // Last, so it is joined before the channels it uses go.
  WorkerGroup loader_;
};

}  // namespace kovra
