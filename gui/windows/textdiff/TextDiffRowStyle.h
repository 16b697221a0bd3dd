#pragma once

#include <QColor>
#include <utility>

#include "gui/windows/textdiff/SideBySideDiff.h"

namespace kovra::gui {

// The fixed colours of the text comparison's rows in both themes: backgrounds of inserted,
// deleted and modified lines and the three text colours. The theme variant is passed in, read on
// the UI thread beforehand, so rows can be coloured on a worker thread. Stateless; any thread but
// IsLightTheme.
class TextDiffRowStyle {
 public:
  // Whether the application shows the light palette now; false without an application. UI
  // thread only.
  static bool IsLightTheme();
  static QColor BgInserted(bool light);
  static QColor BgDeleted(bool light);
  static QColor BgModified(bool light);
  static QColor FgChanged(bool light);
  static QColor FgNormal(bool light);
  static QColor FgDim(bool light);
  // (background, text colour) of a line kind; unchanged and filler lines have a transparent
  // background.
  static std::pair<QColor, QColor> StyleFor(LineChangeKind kind, bool light);
};

}  // namespace kovra::gui
