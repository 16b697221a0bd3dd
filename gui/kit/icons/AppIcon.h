#pragma once

#include <QIcon>

namespace kovra::gui {

// The program's icon, which every window shows: the hexagon of "IconInit" cut out of a rounded
// square in the dark theme's accent colour, drawn at the usual window and task-bar sizes. The
// icon keeps its colours in both themes. UI thread only.
class AppIcon {
 public:
  static QIcon Create();
};

}  // namespace kovra::gui
