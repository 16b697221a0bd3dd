/*
 * Decides from a block of leading bytes whether content is text, 16-bit text or binary. SniffFile
 * fills a stack buffer from the file and hands the bytes it got to Classify, which works on memory
 * alone. Classify tries byte-order marks first and counts zero bytes only when none matches.
 */
#include "gui/windows/textdiff/TextSniffer.h"

#include <QFile>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

namespace {

// Compares as unsigned because plain char may be signed, where 0xFF would read as -1 and never
// match.
bool StartsWith(const char* bytes, std::size_t count, std::initializer_list<unsigned char> mark) {
  if (count < mark.size()) return false;
  std::size_t i = 0;
  for (const unsigned char b : mark) {
    if (static_cast<unsigned char>(bytes[i++]) != b) return false;
  }
  return true;
}

}  // namespace

TextSniff TextSniffer::Classify(const char* bytes, std::size_t count) {
  if (count == 0) return TextSniff::Text;
  // The marks come before the zero count because marked UTF-16 and UTF-32 text is full of zero
  // bytes. Their order among themselves does not matter, as each gives Text.
  if (StartsWith(bytes, count, {0xFF, 0xFE, 0x00, 0x00}) ||
      StartsWith(bytes, count, {0x00, 0x00, 0xFE, 0xFF}) ||
      StartsWith(bytes, count, {0xEF, 0xBB, 0xBF}) || StartsWith(bytes, count, {0xFF, 0xFE}) ||
      StartsWith(bytes, count, {0xFE, 0xFF})) {
    return TextSniff::Text;
  }
  std::size_t zeros = 0;
  std::size_t evenZeros = 0;
  std::size_t oddZeros = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) continue;
    ++zeros;
    ++((i % 2 == 0) ? evenZeros : oddZeros);
  }
  if (zeros == 0) return TextSniff::Text;
  // An odd count has one more even offset: 65 bytes give 33 even and 32 odd.
  const std::size_t evenOffsets = (count + 1) / 2;
  const std::size_t oddOffsets = count / 2;
  if (count >= 64 && evenOffsets > 0 && oddOffsets > 0) {
    // In a full block of 8,192 bytes each side has 4,096 offsets, so one side needs at least 820
    // zeros and the other at most 81.
    const double even = static_cast<double>(evenZeros) / static_cast<double>(evenOffsets);
    const double odd = static_cast<double>(oddZeros) / static_cast<double>(oddOffsets);
    // ASCII-range text in 16 bits has a zero in every other byte: the high byte, which comes
    // first in big-endian order.
    if (even > 0.2 && odd < 0.02) return TextSniff::Utf16BeWithoutMark;
    if (odd > 0.2 && even < 0.02) return TextSniff::Utf16LeWithoutMark;
  }
  return TextSniff::Binary;
}

TextSniff TextSniffer::SniffFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw IoError("The file " + path.toStdString() + " cannot be opened: " +
                  file.errorString().toStdString() + ".");
  }
  char buffer[kSniffLength];
  const qint64 read = file.read(buffer, kSniffLength);
  if (read < 0) {
    throw IoError("The file " + path.toStdString() + " cannot be read: " +
                  file.errorString().toStdString() + ".");
  }
  // Passes the count actually read, since the buffer past it is uninitialized.
  return Classify(buffer, static_cast<std::size_t>(read));
}

}  // namespace kovra::gui
