#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include "gui/kit/filestab/OpenRequest.h"

namespace kovra::gui {

// What the Files tab asks its host to save again on top of the loaded snapshot: the loaded
// working folder, space and snapshot id (the base), whether the save scans in full, and the
// selected entries. Strings compare exactly, the items in order.
struct ScopedSaveRequest {
  QString WorkspacePath;
  QString SpaceName;
  QString BaseSnapshotId;
  bool IsFull = false;
  QList<OpenRequest> Items;

  bool operator==(const ScopedSaveRequest&) const = default;
  // "ScopedSaveRequest { WorkspacePath = ..., SpaceName = ..., BaseSnapshotId = ..., IsFull =
  // False, Items = [OpenRequest { ... }, ...] }"
  QString ToString() const;
};

}  // namespace kovra::gui

Q_DECLARE_METATYPE(kovra::gui::ScopedSaveRequest)
