#pragma once

#include <QString>

namespace kovra::gui {

// Writes what a compare export puts where an item could not be produced, so that the external
// tool still finds something at the expected path and a text saying why. The item is addressed
// as a "/"-separated path below its side folder; every folder on the way is opened from the side
// folder without following links, so nothing outside the side folder is ever written (an
// extracted snapshot may hold links). Both writers never throw: whatever they could not write is
// left out and the export goes on. Any thread; nothing is flushed to the disk.
class CompareExportPlaceholders {
 public:
  // The file `item` + ".missing.txt" holding `reason` (UTF-8 with a byte order mark, replacing
  // an existing file), then an empty file at `item` (created, or truncated; a link standing there
  // is replaced by the file). Missing parent folders are created.
  static void WriteMissingPlaceholder(const QString& sideFolder, const QString& item,
                                      const QString& reason);
  // The folder `item` (with its parents; "" is the side folder itself) and in it the file
  // ".missing.txt" holding `reason`.
  static void WriteMissingDirectoryPlaceholder(const QString& sideFolder, const QString& item,
                                               const QString& reason);
};

}  // namespace kovra::gui
