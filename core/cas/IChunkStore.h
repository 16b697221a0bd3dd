#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/cas/ChunkRef.h"
#include "core/common/ByteBuffer.h"

namespace kovra {

// Stores and loads chunks of file content by id. Implementations say how durable a stored chunk
// is when the call returns.
class IChunkStore {
 public:
  struct StoreResult {
    ChunkRef Ref;          // (id, 0, length): the caller sets the offset within its file
    bool Created = false;  // this call wrote the chunk; false when it was stored already
  };

  virtual ~IChunkStore() = default;
  virtual StoreResult StoreChunk(std::span<const std::uint8_t> bytes,
                                 std::stop_token stop = {}) = 0;
  // Rewrites the chunk `chunkId` from known-good `bytes`, replacing a damaged file.
  virtual void RepairChunk(std::string_view chunkId, std::span<const std::uint8_t> bytes,
                           std::stop_token stop = {}) = 0;
  // The raw bytes of a stored chunk, checked against its id: InvalidDataError naming the chunk
  // when the stored bytes are damaged or belong to another id.
  virtual std::vector<std::uint8_t> LoadChunk(std::string_view chunkId,
                                              std::stop_token stop = {}) const = 0;
  // As LoadChunk, into `buffer`, which only grows: the chunk is the returned first bytes of it.
  // A caller that loads many chunks keeps one buffer instead of allocating megabytes per chunk.
  virtual std::span<const std::uint8_t> LoadChunkInto(std::string_view chunkId,
                                                      ByteBuffer& buffer,
                                                      std::stop_token stop = {}) const = 0;
};

}  // namespace kovra
