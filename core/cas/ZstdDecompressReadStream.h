#pragma once

#include <zstd.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/common/IReadStream.h"

namespace kovra {

// Streams the decompressed bytes of zstd frames read from `source`, with memory bounded by
// zstd's window and one input buffer whatever the output size. Empty input is an empty stream;
// input that ends inside a frame, or damaged data, is InvalidDataError naming `what`. Owns
// `source`; one reader at a time.
class ZstdDecompressReadStream : public IReadStream {
 public:
  ZstdDecompressReadStream(std::unique_ptr<IReadStream> source, std::string what);
  ~ZstdDecompressReadStream() override;
  ZstdDecompressReadStream(const ZstdDecompressReadStream&) = delete;
  ZstdDecompressReadStream& operator=(const ZstdDecompressReadStream&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override;

 private:
  std::unique_ptr<IReadStream> source_;
  std::string what_;
  ZSTD_DCtx* context_;
  std::vector<std::uint8_t> input_;
  ZSTD_inBuffer in_{nullptr, 0, 0};
  // zstd's hint after the last call that moved data: 0 when a frame has just ended (or nothing
  // was read yet), so the end of the source is clean only then.
  std::size_t pending_ = 0;
  bool sourceEnded_ = false;
};

}  // namespace kovra
