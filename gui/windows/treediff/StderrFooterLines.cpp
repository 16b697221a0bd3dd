/*
 * Text gathers in a buffer that outlives the call, so a line split between two pieces comes out
 * whole. The LF of a CRLF finds the buffer empty and adds nothing.
 */
#include "gui/windows/treediff/StderrFooterLines.h"

namespace kovra::gui {

std::vector<QString> StderrFooterLines::Take(const QString& piece) {
  std::vector<QString> shown;
  for (const QChar c : piece) {
    if (c == u'\r' || c == u'\n') {
      const QString line = buffer_.trimmed();
      buffer_.clear();
      if (!line.isEmpty()) shown.push_back(line);
      continue;
    }
    buffer_ += c;
    // The buffer is kept here, so a line of 200 characters shows at 80, at 160 and in full at its
    // break.
    if (buffer_.size() % kUnfinishedStep == 0) {
      const QString unfinished = buffer_.trimmed();
      if (!unfinished.isEmpty()) shown.push_back(unfinished);
    }
  }
  return shown;
}

}  // namespace kovra::gui
