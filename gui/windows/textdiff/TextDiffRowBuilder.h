#pragma once

#include <QString>
#include <stop_token>

#include "gui/windows/textdiff/SideBySideDiff.h"
#include "gui/windows/textdiff/TextDiffBuildResult.h"

namespace kovra::gui {

// Reads two files and turns their side-by-side line comparison into display rows, which keep the
// two decoded texts and say per row where its lines lie in them (TextDiffRows). Runs on a
// worker thread and touches no widget: it gets the two paths, a stop token and the theme variant
// read on the UI thread. A missing file (or one whose length cannot be read) is an empty side.
// Throws InvalidOperationError for a file above 512 MiB or a binary file, IoError when a file
// cannot be read, and OperationCanceledError when the stop was requested (checked before reading,
// after each file, inside the line comparison and every 2,048 rows).
class TextDiffRowBuilder {
 public:
  static constexpr int kCancelCheckRows = 2048;

  static TextDiffBuildResult BuildRows(const QString& leftPath, const QString& rightPath,
                                       std::stop_token stop, bool lightTheme);
  // The row of two engine entries, numbered `leftNumber` and `rightNumber` (0 for a filler),
  // whose texts point into the texts starting at `leftBase` and `rightBase`.
  static DiffRow MakeRow(const SideBySideLine& left, const SideBySideLine& right, std::int32_t leftNumber,
                         std::int32_t rightNumber, const char16_t* leftBase, const char16_t* rightBase);
};

}  // namespace kovra::gui
