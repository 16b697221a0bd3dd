#pragma once

#include <QByteArray>
#include <QString>

#include "gui/windows/textdiff/TextSniffer.h"

namespace kovra::gui {

// Turns a file's bytes into text for display: a byte-order mark of UTF-8, UTF-16 or UTF-32 (either
// byte order) picks the encoding and is dropped; 16-bit text without a mark (as the sniffer found
// it) is read in its byte order, so its zero bytes never show as NUL characters; everything else
// is UTF-8. Invalid sequences become U+FFFD. Stateless; any thread.
class TextFileDecoder {
 public:
  static QString Decode(const QByteArray& bytes, TextSniff sniff);
  // The whole file through Decode; a file that cannot be opened or read throws IoError naming it.
  static QString ReadAllText(const QString& path, TextSniff sniff);
};

}  // namespace kovra::gui
