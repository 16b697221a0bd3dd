#pragma once

#include <QString>

namespace kovra::gui {

// The names of the two side folders a compare export writes ("left_main_0", "right_workspace"),
// shown in the export plan and used by the engine. They always begin with "left_" or "right_",
// so the two never collide, and never hold a folder separator. Stateless; any thread.
class CompareExportFolderNames {
 public:
  static constexpr int kMaxLength = 72;

  // prefix + "_" + (space blank: fallback [+ "_" + trimmed selector]; else trimmed space + "_" +
  // (trimmed selector, or the fallback when blank)), made safe and cut to kMaxLength.
  static QString BuildCompareFolderName(const QString& prefix, const QString& fallback,
                                        const QString& space, const QString& selector);
  // Trimmed; blanks, tabs, NUL, "/", ":" and "\" become "_"; runs of "_" become one; empty, "."
  // and ".." become "compare"; then cut to `maxLength` characters when that is positive.
  static QString MakeSafeFolderName(const QString& text, int maxLength);
};

}  // namespace kovra::gui
