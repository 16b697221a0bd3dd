#pragma once

#include <QString>
#include <cstdint>

namespace kovra::gui {

// What one note load gives the notes view: the text to show (never null; empty when there is
// nothing), the file's size and whether the display limit cut it.
struct SnapshotNoteLoadResult {
  static constexpr std::int64_t kDisplayLimitBytes = 5'242'880;

  QString Text = QStringLiteral("");
  std::int64_t FileSizeBytes = 0;
  std::int64_t DisplayLimitBytes = kDisplayLimitBytes;
  bool IsTruncated = false;

  friend bool operator==(const SnapshotNoteLoadResult&, const SnapshotNoteLoadResult&) = default;
};

}  // namespace kovra::gui
