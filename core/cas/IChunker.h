#pragma once

#include <memory>
#include <optional>
#include <stop_token>

#include "core/cas/ChunkBlock.h"
#include "core/common/IReadStream.h"

namespace kovra {

// The chunks of one stream, pulled one at a time in stream order. Belongs to one consumer.
class IChunkSequence {
 public:
  virtual ~IChunkSequence() = default;
  // The next chunk, or none at the end of the stream. Read errors propagate (chunks handed out
  // before stay valid); OperationCanceledError when the sequence's stop token is requested.
  virtual std::optional<ChunkBlock> Next() = 0;
};

// Cuts byte streams into content-defined chunks.
class IChunker {
 public:
  virtual ~IChunker() = default;
  // Nothing is read until the first Next(). The stream stays the caller's and must outlive the
  // sequence; it is neither closed nor rewound.
  virtual std::unique_ptr<IChunkSequence> Chunk(IReadStream& stream,
                                                std::stop_token stop = {}) const = 0;
};

}  // namespace kovra
