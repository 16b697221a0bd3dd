/*
 * Decodes each piece of bytes and cuts the text into chunks or lines; what is unfinished stays in
 * decoder_, line_ and pendingCarriageReturn_ until the next Feed, and Finish flushes the rest.
 */
#include "gui/run/commands/CommandStreamDecoder.h"

namespace kovra::gui {

CommandStreamDecoder::CommandStreamDecoder(CommandReadMode mode,
                                           QStringConverter::Encoding encoding)
    : mode_(mode), decoder_(encoding) {}

void CommandStreamDecoder::Feed(const QByteArray& bytes, const ItemSink& sink) {
  if (bytes.isEmpty()) return;
  TakeText(decoder_.decode(bytes), sink);
}

void CommandStreamDecoder::Finish(const ItemSink& sink) {
  // Goes through TakeText so that in Line mode the character joins line_ before that is handed on.
  if (decoder_.HoldsPartialCharacter()) TakeText(QString(QChar::ReplacementCharacter), sink);
  if (mode_ == CommandReadMode::Line && !line_.isEmpty()) {
    sink(line_);
    line_.clear();
  }
}

void CommandStreamDecoder::TakeText(const QString& text, const ItemSink& sink) {
  if (text.isEmpty()) return;
  if (mode_ == CommandReadMode::Chunk) {
    for (qsizetype at = 0; at < text.size(); at += kChunkCharacters) {
      sink(text.mid(at, kChunkCharacters));
    }
    return;
  }
  for (const QChar c : text) {
    // With "a\r" and then "\nb", "a" is handed on at the "\r", the "\n" is skipped and "b" begins
    // the next line.
    if (pendingCarriageReturn_) {
      pendingCarriageReturn_ = false;
      if (c == QLatin1Char('\n')) continue;
    }
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      pendingCarriageReturn_ = c == QLatin1Char('\r');
      sink(line_);
      line_.clear();
      continue;
    }
    line_.append(c);
  }
}

}  // namespace kovra::gui
