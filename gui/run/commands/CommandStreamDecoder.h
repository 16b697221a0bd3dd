#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <functional>

#include "gui/run/commands/CommandLine.h"

namespace kovra::gui {

// Turns the bytes of one output stream, in whatever pieces the pipe delivers them, into the
// runner's items: whole lines without their terminator (Line mode) or decoded text of at most
// 4096 characters (Chunk mode). The decoder keeps its state between pieces, so a character or a
// "\r\n" split across two reads comes out whole. One per stream and run; one thread.
class CommandStreamDecoder {
 public:
  static constexpr qsizetype kChunkCharacters = 4096;

  using ItemSink = std::function<void(const QString&)>;

  CommandStreamDecoder(CommandReadMode mode, QStringConverter::Encoding encoding);

  // Decodes `bytes` and hands every completed item to `sink`.
  void Feed(const QByteArray& bytes, const ItemSink& sink);
  // End of stream: an incomplete character becomes U+FFFD and an unterminated last line is
  // handed on; an empty remainder gives nothing.
  void Finish(const ItemSink& sink);

 private:
  // A decoder that can tell whether it holds the first bytes of an unfinished character.
  class PartialAwareDecoder : public QStringDecoder {
   public:
    using QStringDecoder::QStringDecoder;
    bool HoldsPartialCharacter() const { return state.remainingChars > 0; }
  };

  void TakeText(const QString& text, const ItemSink& sink);

  CommandReadMode mode_;
  PartialAwareDecoder decoder_;
  QString line_;
  // The last character seen was "\r": a "\n" right after it belongs to the same terminator.
  bool pendingCarriageReturn_ = false;
};

}  // namespace kovra::gui
