#include <algorithm>
#include <cstring>

#include "core/format/TreeEntryDecoding.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {

// Byte source over the enumerator's buffer, refilled from the stream as the decoder asks.
class StreamPayloadSource {
 public:
  explicit StreamPayloadSource(TreePayloadCodec::TreeEntryStreamEnumerator& owner)
      : owner_(owner) {}
  bool ReadByte(std::uint8_t& byte) {
    if (owner_.position_ == owner_.end_ && !owner_.Refill()) return false;
    byte = owner_.buffer_[owner_.position_++];
    return true;
  }
  // A text longer than what the buffer holds is gathered across refills; the text only grows as
  // bytes really arrive, so a damaged length never allocates more than the stream delivers.
  bool ReadString(std::uint32_t length, std::string& text) {
    text.clear();
    while (text.size() < length) {
      if (owner_.position_ == owner_.end_ && !owner_.Refill()) return false;
      const std::size_t take = std::min<std::size_t>(length - text.size(),
                                                     owner_.end_ - owner_.position_);
      text.append(reinterpret_cast<const char*>(owner_.buffer_.data() + owner_.position_), take);
      owner_.position_ += take;
    }
    return true;
  }

 private:
  TreePayloadCodec::TreeEntryStreamEnumerator& owner_;
};

TreePayloadCodec::TreeEntryStreamEnumerator::TreeEntryStreamEnumerator(IReadStream& stream,
                                                                       std::size_t bufferSize)
    : stream_(stream), buffer_(std::max(kMinBufferSize, bufferSize)) {
  StreamPayloadSource source(*this);
  std::uint8_t head[6] = {};
  for (auto& byte : head) {
    if (!source.ReadByte(byte)) {
      failed_ = true;
      return;
    }
  }
  if (std::memcmp(head, "KTREE", 5) != 0 || head[5] != 1 ||
      !tree_decoding::ReadVarint32(source, remaining_)) {
    remaining_ = 0;
    failed_ = true;
    return;
  }
  valid_ = true;
}

bool TreePayloadCodec::TreeEntryStreamEnumerator::Refill() {
  position_ = 0;
  end_ = stream_.Read(buffer_);
  return end_ > 0;
}

bool TreePayloadCodec::TreeEntryStreamEnumerator::MoveNext(TreeEntry& entry) {
  if (!valid_ || failed_ || remaining_ == 0) return false;
  --remaining_;
  StreamPayloadSource source(*this);
  const auto result = tree_decoding::DecodeEntry(source, entry);
  if (result == tree_decoding::DecodeResult::Ok) return true;
  entry = {};
  failed_ = true;
  if (result == tree_decoding::DecodeResult::UnknownKind) valid_ = false;
  return false;
}

}  // namespace kovra
