#include "core/cas/ZstdFrames.h"

#include <zstd.h>

#include <memory>

#include <fmt/format.h>

#include "core/common/KovraErrors.h"

namespace kovra {
namespace {

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

ZSTD_CCtx* ThreadCompressor() {
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxFree> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  return context.get();
}

ZSTD_DCtx* ThreadDecompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, DCtxFree> context(ZSTD_createDCtx());
  if (!context) throw std::bad_alloc();
  return context.get();
}

}  // namespace

std::vector<std::uint8_t> ZstdFrames::Compress(std::span<const std::uint8_t> raw, int level) {
  std::vector<std::uint8_t> frame(ZSTD_compressBound(raw.size()));
  const std::size_t size = ZSTD_compressCCtx(ThreadCompressor(), frame.data(), frame.size(),
                                             raw.data(), raw.size(), level);
  if (ZSTD_isError(size)) {
    throw InvalidOperationError(
        fmt::format("zstd compression failed: {}.", ZSTD_getErrorName(size)));
  }
  frame.resize(size);
  return frame;
}

std::vector<std::uint8_t> ZstdFrames::DecompressBounded(std::span<const std::uint8_t> frame,
                                                        std::size_t maxSize,
                                                        std::string_view what) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) {
    throw InvalidDataError(fmt::format("{} is not a valid zstd frame.", what));
  }
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > maxSize) {
    throw InvalidDataError(fmt::format("{} declares {} bytes, more than the limit of {} bytes.",
                                       what, declared, maxSize));
  }
  std::vector<std::uint8_t> raw(declared == ZSTD_CONTENTSIZE_UNKNOWN
                                    ? maxSize
                                    : static_cast<std::size_t>(declared));
  const std::size_t size = ZSTD_decompressDCtx(ThreadDecompressor(), raw.data(), raw.size(),
                                               frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    throw InvalidDataError(
        fmt::format("{} could not be decompressed: {}.", what, ZSTD_getErrorName(size)));
  }
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && size != declared) {
    throw InvalidDataError(fmt::format("{} decompressed to {} bytes but declares {} bytes.", what,
                                       size, declared));
  }
  raw.resize(size);
  return raw;
}

void ZstdFrames::DecompressExact(std::span<const std::uint8_t> frame,
                                 std::span<std::uint8_t> output, std::string_view what) {
  const std::size_t size = ZSTD_decompressDCtx(ThreadDecompressor(), output.data(), output.size(),
                                               frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    throw InvalidDataError(
        fmt::format("{} could not be decompressed: {}.", what, ZSTD_getErrorName(size)));
  }
  if (size != output.size()) {
    throw InvalidDataError(fmt::format("{} decompressed to {} bytes instead of {} bytes.", what,
                                       size, output.size()));
  }
}

}  // namespace kovra
