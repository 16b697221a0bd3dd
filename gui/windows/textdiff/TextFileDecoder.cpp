/*
 * Turns a file's raw bytes into text: ReadAllText loads the whole file and passes the bytes to
 * Decode, which picks the encoding. A byte order mark decides first, the caller's sniff result
 * second, and UTF-8 is the fallback. A failed open or read is thrown as IoError.
 */
#include "gui/windows/textdiff/TextFileDecoder.h"

#include <QFile>
#include <QStringDecoder>

#include "core/common/KovraErrors.h"

namespace kovra::gui {

namespace {

bool HasMark(const QByteArray& bytes, QByteArrayView mark) { return bytes.startsWith(mark); }

// Malformed bytes become replacement characters; the decoder's error state is not queried.
QString DecodeAs(QStringConverter::Encoding encoding, QByteArrayView bytes) {
  QStringDecoder decoder(encoding, QStringConverter::Flag::Default);
  return decoder.decode(bytes);
}

}  // namespace

QString TextFileDecoder::Decode(const QByteArray& bytes, TextSniff sniff) {
  // The 32-bit marks first: FF FE 00 00 also starts with the 16-bit little-endian mark.
  struct Mark {
    QByteArrayView Bytes;
    QStringConverter::Encoding Encoding;
  };
  // The lengths are explicit because a view made from a literal alone would stop at the first zero
  // byte.
  static const Mark kMarks[] = {
      {QByteArrayView("\xFF\xFE\x00\x00", 4), QStringConverter::Utf32LE},
      {QByteArrayView("\x00\x00\xFE\xFF", 4), QStringConverter::Utf32BE},
      {QByteArrayView("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
      {QByteArrayView("\xFF\xFE", 2), QStringConverter::Utf16LE},
      {QByteArrayView("\xFE\xFF", 2), QStringConverter::Utf16BE},
  };
  for (const auto& mark : kMarks) {
    if (HasMark(bytes, mark.Bytes)) {
      // The mark is cut off: EF BB BF 41 decodes to "A".
      return DecodeAs(mark.Encoding, QByteArrayView(bytes).sliced(mark.Bytes.size()));
    }
  }
  if (sniff == TextSniff::Utf16LeWithoutMark) return DecodeAs(QStringConverter::Utf16LE, bytes);
  if (sniff == TextSniff::Utf16BeWithoutMark) return DecodeAs(QStringConverter::Utf16BE, bytes);
  return DecodeAs(QStringConverter::Utf8, bytes);
}

QString TextFileDecoder::ReadAllText(const QString& path, TextSniff sniff) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw IoError("The file " + path.toStdString() + " cannot be opened: " +
                  file.errorString().toStdString() + ".");
  }
  QByteArray bytes = file.readAll();
  // readAll cannot report failure itself; an empty file passes this test.
  if (file.error() != QFileDevice::NoError) {
    throw IoError("The file " + path.toStdString() + " cannot be read: " +
                  file.errorString().toStdString() + ".");
  }
  return Decode(bytes, sniff);
}

}  // namespace kovra::gui
