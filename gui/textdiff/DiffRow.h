#pragma once

#include <QColor>
#include <QString>

namespace kovra::gui {

// One displayed row of the text comparison: both halves' line numbers (empty for a filler),
// texts (cut to the display limit) and colours. A value; built on a worker thread, read on the UI
// thread.
struct DiffRow {
  QString LeftNumber;
  QString RightNumber;
  QString LeftText;
  QString RightText;
  QColor LeftBackground;
  QColor RightBackground;
  QColor LeftForeground;
  QColor RightForeground;
};

}  // namespace kovra::gui
