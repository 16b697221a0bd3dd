#pragma once

#include <QStringView>

namespace kovra::gui {

// What a command's redrawn progress line keeps from state to state, which tells a new state of
// one line from another line: its text up to the first digit, or the whole line when it has none.
// Empty when that holds no letter (a line of bare numbers is never taken for a redraw of
// another). Stateless; any thread.
class ProgressLineLabel {
 public:
  static QStringView Of(QStringView line);
};

}  // namespace kovra::gui
