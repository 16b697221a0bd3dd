#pragma once

#include <QString>

namespace kovra::gui {

// One row of the space window: a space name as listed and whether it is the current space.
struct SpaceItem {
  QString Name;
  bool IsCurrent = false;

  bool operator==(const SpaceItem&) const = default;
};

}  // namespace kovra::gui
