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
  ByteBuffer buffer;
  const std::span<const std::uint8_t> frame = CompressInto(raw, level, buffer);
  return {frame.begin(), frame.end()};
}

std::span<const std::uint8_t> ZstdFrames::CompressInto(std::span<const std::uint8_t> raw,
                                                       int level,
                                                       ByteBuffer& buffer) {
  const std::span<std::uint8_t> out = Reserve(buffer, ZSTD_compressBound(raw.size()));
  const std::size_t size = ZSTD_compressCCtx(ThreadCompressor(), out.data(), out.size(),
                                             raw.data(), raw.size(), level);
  if (ZSTD_isError(size)) {
    throw InvalidOperationError(
        fmt::format("zstd compression failed: {}.", ZSTD_getErrorName(size)));
  }
  return out.first(size);
}

std::vector<std::uint8_t> ZstdFrames::DecompressBounded(std::span<const std::uint8_t> frame,
                                                        std::size_t maxSize,
                                                        std::string_view what) {
  ByteBuffer buffer;
  const std::span<const std::uint8_t> raw = DecompressBoundedInto(frame, maxSize, what, buffer);
  return {raw.begin(), raw.end()};
}

std::span<const std::uint8_t> ZstdFrames::DecompressBoundedInto(
    std::span<const std::uint8_t> frame, std::size_t maxSize, std::string_view what,
    ByteBuffer& buffer) {
  const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) {
    throw InvalidDataError(fmt::format("{} is not a valid zstd frame.", what));
  }
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > maxSize) {
    throw InvalidDataError(fmt::format("{} declares {} bytes, more than the limit of {} bytes.",
                                       what, declared, maxSize));
  }
  const std::span<std::uint8_t> out =
      Reserve(buffer, declared == ZSTD_CONTENTSIZE_UNKNOWN ? maxSize
                                                          : static_cast<std::size_t>(declared));
  const std::size_t size = ZSTD_decompressDCtx(ThreadDecompressor(), out.data(), out.size(),
                                               frame.data(), frame.size());
  if (ZSTD_isError(size)) {
    throw InvalidDataError(
        fmt::format("{} could not be decompressed: {}.", what, ZSTD_getErrorName(size)));
  }
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && size != declared) {
    throw InvalidDataError(fmt::format("{} decompressed to {} bytes but declares {} bytes.", what,
                                       size, declared));
  }
  return out.first(size);
}

std::span<std::uint8_t> ZstdFrames::Reserve(ByteBuffer& buffer, std::size_t size) {
  if (buffer.size() < size) {
    // Released first, so growing neither copies the old bytes nor holds both blocks at once.
    ByteBuffer().swap(buffer);
    buffer.resize(size);
  }
  return std::span(buffer).first(size);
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
