#pragma once

#include <cstdint>
#include <string>

#include "core/common/Utf8Text.h"
#include "core/format/TreePayloadCodec.h"

// The one entry decoder behind both tree payload readers, over any byte source offering
// ReadByte, ReadVarint32, ReadInt64 and ReadString (each false when the bytes run out or are
// malformed). Internal to the codec.
namespace kovra::tree_decoding {

enum class DecodeResult { Ok, Malformed, UnknownKind };

// LEB128 as the format defines it: at most 5 bytes, the low 32 bits kept.
template <class Source>
bool ReadVarint32(Source& source, std::uint32_t& value) {
  value = 0;
  for (int i = 0; i < 5; ++i) {
    std::uint8_t byte = 0;
    if (!source.ReadByte(byte)) return false;
    value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

template <class Source>
bool ReadInt64(Source& source, std::int64_t& value) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    std::uint8_t byte = 0;
    if (!source.ReadByte(byte)) return false;
    bits |= static_cast<std::uint64_t>(byte) << (8 * i);
  }
  value = static_cast<std::int64_t>(bits);
  return true;
}

template <class Source>
bool ReadText(Source& source, std::string& text) {
  std::uint32_t length = 0;
  if (!ReadVarint32(source, length)) return false;
  // The format's lengths are signed 32-bit; anything larger is malformed, never a huge read.
  if (length > 0x7FFFFFFFu) return false;
  if (!source.ReadString(length, text)) return false;
  if (!Utf8Text::IsValid(text)) text = Utf8Text::ReplaceInvalid(text);
  return true;
}

// Fills `entry` in place: its texts keep their buffers from one entry to the next, so decoding a
// tree allocates only when a text is longer than any before it. The readers clear an entry that
// failed to decode.
template <class Source>
DecodeResult DecodeEntry(Source& source, TreePayloadCodec::TreeEntry& entry) {
  entry.I1 = 0;
  entry.I2 = 0;
  std::uint8_t kind = 0;
  if (!source.ReadByte(kind)) return DecodeResult::Malformed;
  entry.Kind = kind;
  if (kind != TreePayloadCodec::kKindSymlink) entry.B.reset();
  if (!ReadText(source, entry.Name)) return DecodeResult::Malformed;
  switch (kind) {
    case TreePayloadCodec::kKindFile:
      if (!ReadText(source, entry.A) || !ReadInt64(source, entry.I1) ||
          !ReadInt64(source, entry.I2)) {
        return DecodeResult::Malformed;
      }
      break;
    case TreePayloadCodec::kKindDirectory:
      if (!ReadText(source, entry.A)) return DecodeResult::Malformed;
      break;
    case TreePayloadCodec::kKindSymlink:
      if (!entry.B) entry.B.emplace();
      if (!ReadText(source, entry.A) || !ReadText(source, *entry.B)) {
        return DecodeResult::Malformed;
      }
      break;
    default:
      return DecodeResult::UnknownKind;
  }
  // A name that is not one path segment could later lead a restore outside its target folder.
  if (!TreePayloadCodec::IsValidEntryName(entry.Name)) return DecodeResult::Malformed;
  return DecodeResult::Ok;
}

}  // namespace kovra::tree_decoding
