#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "gui/read/notes/SnapshotNoteLoadResult.h"
#include "gui/read/paths/KovraGuiPathService.h"

namespace kovra::gui {

// Reads a snapshot's note.md for read-only display: at most the first 5 MiB are read (a larger
// note gets an explanatory header), and lines longer than 16,000 UTF-16 units are cut with a
// marker. Never writes. Keeps a reference to the path service, which must outlive it. The note is
// found on the caller's thread (FindNote, cheap); ReadNote does the reading and belongs on a
// worker thread. Any thread; no state.
class SnapshotNotesService {
 public:
  static constexpr int kMaxLineLength = 16'000;

  explicit SnapshotNotesService(const KovraGuiPathService& paths);

  // The note's path, or none when there is nothing to read: a blank workspace or snapshot id, or
  // no such file. The space is trimmed and "main" when blank. Throws ArgumentError for a space
  // or id that is not a single path component.
  std::optional<std::string> FindNote(std::string_view workspace, std::string_view space,
                                      std::string_view snapshotId) const;
  // FindNote, then ReadNote; the empty result when there is nothing to read.
  SnapshotNoteLoadResult LoadNoteText(std::string_view workspace, std::string_view space,
                                      std::string_view snapshotId, std::stop_token stop) const;
  // Reads and prepares the note at `path` (opened without following a link). Throws
  // OperationCanceledError when `stop` was requested before the read, between reads or before
  // the text is prepared, and the typed file errors of core/common when it cannot be read.
  static SnapshotNoteLoadResult ReadNote(const std::string& path, std::stop_token stop);

  // "(failed to read note.md: <message>)", shown in place of a note that failed to load.
  static QString FormatReadError(const std::exception& error);
  static SnapshotNoteLoadResult CreateEmptyResult() { return {}; }
  // Cuts every line after kMaxLineLength UTF-16 units, appending " ... (line truncated)"; CR and
  // LF pass through unchanged.
  static QString TruncateLongLines(const QString& text);
  // "1,023 B", "1.5 KB", "6.0 MB", "2.0 GB" in the current locale's number format.
  static QString FormatBytes(std::int64_t bytes);

 private:
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
