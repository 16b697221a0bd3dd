#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// The small text forms of the text comparison window. A path keeps its bytes: a backslash is an
// ordinary character of a name here, never a separator. Stateless; any thread (FormatBytes uses the
// default locale).
class TextDiffTexts {
 public:
  // The part after the last "/"; empty for a blank path.
  static QString GetDisplayFileName(const QString& path);
  // The first limit / 2 characters, "\n...\n" and the last limit - limit / 2 characters when the
  // text is longer than `limit`; empty for an empty text or a limit of 0 or below.
  static QString TruncateMiddle(const QString& text, int limit);
  // Units of 1,024 with at most two decimals ("1.5 KB", "1 MB"), whole bytes with grouping
  // ("1,023 B"); a negative count as a plain number.
  static QString FormatBytes(std::int64_t bytes);
};

}  // namespace kovra::gui
