#pragma once

#include <QString>

namespace kovra::gui {

// The path texts of the diff set-up window: how a compared path is shown, how the typed prefix
// becomes the value of "--prefix", and how sizes read. Names are used byte-exact: a backslash is
// an ordinary character of a Linux name and is never turned into "/". Stateless; any thread.
class DiffPathText {
 public:
  // "" for a blank text; otherwise trimmed and every leading "/" removed.
  static QString NormalizeRelForDisplay(const QString& path);
  // The same rule, for texts that go to the command line.
  static QString NormalizeRelPathForCli(const QString& path);
  // "" for a blank text and for ".", "./" after trimming; otherwise trimmed, one leading "./"
  // removed, then every leading "/" (a trailing "/" stays).
  static QString NormalizePrefixForCli(const QString& prefix);
  // "" for a blank text; otherwise the text with a "/" appended unless it ends with one.
  static QString EnsureTrailingSlash(const QString& path);
  // The text after the last "/" (all of it when there is none); "" for a blank text.
  static QString GetDisplayFileName(const QString& path);
  // True when a segment between "/" or "\" separators is exactly "..". Both separators count here
  // so that no spelling of a parent step reaches the command.
  static bool ContainsDotDotSegment(const QString& path);
  // "1,234 B", "1.5 KB", "2 MB" ... in the current locale; a negative count as a plain number.
  static QString FormatBytes(qint64 bytes);
};

}  // namespace kovra::gui
