#pragma once

#include <QString>

namespace kovra::gui {

// The path texts of the diff set-up window beyond the shared relative-path forms of
// SnapshotMaterializer: how the typed prefix becomes the value of "--prefix", the name shown
// in the header, and how sizes read. Names are used byte-exact: a backslash is an ordinary
// character of a Linux name and is never turned into "/". Stateless; any thread.
class DiffPathText {
 public:
  // "" for a blank text and for ".", "./" after trimming; otherwise trimmed, one leading "./"
  // removed, then every leading "/" (a trailing "/" stays).
  static QString NormalizePrefixForCli(const QString& prefix);
  // The text after the last "/" (all of it when there is none); "" for a blank text.
  static QString GetDisplayFileName(const QString& path);
  // True when a segment between "/" or "\" separators is exactly "..". Both separators count here
  // so that no spelling of a parent step reaches the command.
  static bool ContainsDotDotSegment(const QString& path);
  // "1,234 B", "1.5 KB", "2 MB" ... in the current locale; a negative count as a plain number.
  static QString FormatBytes(qint64 bytes);
};

}  // namespace kovra::gui
