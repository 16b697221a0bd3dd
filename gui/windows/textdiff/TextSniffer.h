#pragma once

#include <QString>
#include <cstddef>

namespace kovra::gui {

// What the first bytes of a file say about it: text (UTF-8, or any text with a byte-order mark),
// 16-bit text without a mark in either byte order, or not text.
enum class TextSniff { Text, Utf16LeWithoutMark, Utf16BeWithoutMark, Binary };

// Tells text from binary content by its first 8,192 bytes: a byte-order mark or the absence of
// zero bytes means text; at least 64 bytes whose zeros sit almost all at even offsets (or at odd
// ones) are 16-bit text without a mark, big-endian (or little-endian); anything else with a zero
// byte is binary. Stateless; any thread.
class TextSniffer {
 public:
  static constexpr std::size_t kSniffLength = 8192;

  static TextSniff Classify(const char* bytes, std::size_t count);
  // Reads once, at most kSniffLength bytes; an empty file is text. A file that cannot be opened
  // or read throws IoError naming it.
  static TextSniff SniffFile(const QString& path);
  static bool LooksBinary(const QString& path) { return SniffFile(path) == TextSniff::Binary; }
};

}  // namespace kovra::gui
