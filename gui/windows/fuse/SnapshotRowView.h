#pragma once

#include <QString>

#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

// One row of the fuse window's snapshot list: the listed snapshot and the space it was listed
// under. Built by the window and never changed.
struct SnapshotRowView {
  QString Space;
  SnapshotListItem Item;

  QString DateText() const { return Item.DateText(); }
  QString FullId() const { return QString::fromStdString(Item.SnapshotId()); }

  // The date a LEFT or RIGHT card shows: the date text without its trailing " (fff)"
  // milliseconds; without a date text the list date, or the id when that is all there is.
  QString CardDateText() const;
};

}  // namespace kovra::gui
