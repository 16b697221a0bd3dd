#pragma once

#include <QString>
#include <vector>

namespace kovra::gui {

// Follows a child's standard error piece by piece and tells which text the one-line footer of a
// window shows next: each finished line (CR or LF ends it) that is not blank, and an unfinished
// line whenever it reaches another 80 characters, so a long line without a break still shows
// progress. A blank line never clears the footer. One instance per run; not thread-safe.
class StderrFooterLines {
 public:
  static constexpr int kUnfinishedStep = 80;

  // The footer texts `piece` produces, in order (trimmed, never blank).
  std::vector<QString> Take(const QString& piece);
  // The unfinished last line, trimmed; "" when blank. For the end of the run.
  QString Rest() const { return buffer_.trimmed(); }

 private:
  QString buffer_;
};

}  // namespace kovra::gui
