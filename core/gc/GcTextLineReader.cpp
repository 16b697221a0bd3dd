#include "core/gc/GcTextLineReader.h"

#include <cstring>
#include <span>

namespace kovra {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

GcTextLineReader::GcTextLineReader(std::string path)
    : reader_(std::move(path), kBufferSize), buffer_(kBufferSize) {}

bool GcTextLineReader::NextLine(std::string_view& line) {
  std::size_t scanFrom = start_;
  for (;;) {
    const auto* begin = buffer_.data() + scanFrom;
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(begin, '\n', end_ - scanFrom));
    if (found != nullptr) {
      const auto newline = static_cast<std::size_t>(found - buffer_.data());
      line = std::string_view(reinterpret_cast<const char*>(buffer_.data()) + start_, newline - start_);
      start_ = newline + 1;
      return true;
    }
    if (eof_) {
      if (start_ == end_) return false;
      line = std::string_view(reinterpret_cast<const char*>(buffer_.data()) + start_, end_ - start_);
      start_ = end_;
      return true;
    }
    // Keep the unfinished line at the front, growing the buffer only when it fills it.
    const std::size_t pending = end_ - start_;
    if (start_ > 0 && pending > 0) std::memmove(buffer_.data(), buffer_.data() + start_, pending);
    start_ = 0;
    end_ = pending;
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    scanFrom = end_;
    const std::size_t got = reader_.ReadSome(std::span(buffer_).subspan(end_));
    if (got == 0) eof_ = true;
    end_ += got;
  }
}

}  // namespace kovra
