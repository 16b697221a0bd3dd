#include "core/cas/ZstdDecompressReadStream.h"

#include <fmt/format.h>

#include "core/common/KovraErrors.h"

namespace kovra {

ZstdDecompressReadStream::ZstdDecompressReadStream(std::unique_ptr<IReadStream> source,
                                                   std::string what)
    : source_(std::move(source)),
      what_(std::move(what)),
      context_(ZSTD_createDCtx()),
      input_(ZSTD_DStreamInSize()) {
  if (!context_) throw std::bad_alloc();
}

ZstdDecompressReadStream::~ZstdDecompressReadStream() { ZSTD_freeDCtx(context_); }

std::size_t ZstdDecompressReadStream::Read(std::span<std::uint8_t> buffer) {
  if (buffer.empty()) return 0;
  ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
  for (;;) {
    // Called even without new input: zstd may still hold output of a frame already read.
    const std::size_t consumedBefore = in_.pos;
    const std::size_t hint = ZSTD_decompressStream(context_, &out, &in_);
    if (ZSTD_isError(hint)) {
      throw InvalidDataError(
          fmt::format("{} could not be decompressed: {}.", what_, ZSTD_getErrorName(hint)));
    }
    if (in_.pos != consumedBefore || out.pos > 0) pending_ = hint;
    if (out.pos > 0) return out.pos;
    if (in_.pos < in_.size) continue;
    if (sourceEnded_) {
      if (pending_ != 0) throw InvalidDataError(fmt::format("{} ends inside a zstd frame.", what_));
      return 0;
    }
    const std::size_t got = source_->Read(input_);
    if (got == 0) {
      sourceEnded_ = true;
      continue;
    }
    in_ = {input_.data(), got, 0};
  }
}

}  // namespace kovra
