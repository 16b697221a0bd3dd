#include "gui/kit/dialogs/ProgressLineLabel.h"

#include <algorithm>

namespace kovra::gui {

QStringView ProgressLineLabel::Of(QStringView line) {
  qsizetype end = 0;
  while (end < line.size() && !line[end].isDigit()) ++end;
  const QStringView label = line.left(end);
  return std::any_of(label.begin(), label.end(), [](QChar c) { return c.isLetter(); }) ? label : QStringView();
}

}  // namespace kovra::gui
