#pragma once

#include <QString>
#include <stop_token>

#include "gui/textdiff/SideBySideDiff.h"
#include "gui/textdiff/TextDiffBuildResult.h"

namespace kovra::gui {

// Reads two files and turns their side-by-side line comparison into display rows. Runs on a
// worker thread and touches no widget: it gets the two paths, a stop token and the theme variant
// read on the UI thread. A missing file (or one whose length cannot be read) is an empty side.
// Throws InvalidOperationError for a file above 512 MiB or a binary file, IoError when a file
// cannot be read, and OperationCanceledError when the stop was requested (checked before reading,
// after each file, inside the line comparison and every 2,048 rows).
class TextDiffRowBuilder {
 public:
  static constexpr int kLineCut = 60'000;
  static constexpr int kCancelCheckRows = 2048;

  static TextDiffBuildResult BuildRows(const QString& leftPath, const QString& rightPath,
                                       std::stop_token stop, bool lightTheme);
  // The row of two halves with the colours of their kinds.
  static DiffRow MakeRow(const SideBySideLine& left, const SideBySideLine& right,
                         const QString& leftNumber, const QString& rightNumber,
                         const QString& leftText, const QString& rightText, bool lightTheme);
  // The text cut to kLineCut characters plus " … (truncated)"; `cut` tells whether it was.
  static QString CutForDisplay(std::u16string_view text, bool& cut);
};

}  // namespace kovra::gui
