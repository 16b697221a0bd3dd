#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "gui/comparison/DiffRequest.h"
#include "gui/kit/dialogs/MessageWindowOptions.h"
#include "gui/read/repository/SnapshotListItem.h"

class QWidget;

namespace kovra::gui {

// The main view's Diff command: opens the diff set-up window for one selected snapshot against
// the working folder, or for two selected snapshots against each other (the primary one always on
// the left). It runs nothing itself: the window runs `kovra diff` on a runner of its own. Reports
// a selection it cannot compare in a "Diff" message (only when there is an owner window) and
// never throws. UI thread only.
class WorkspaceDiffAction {
 public:
  // Why a selection cannot be compared, or the request for it. `selected` holds the list's
  // selected snapshots in list order; `primary` (may be null) is put first when it is missing.
  struct Selection {
    std::optional<DiffRequest> Request;
    QString Refusal;
    MessageWindowIcon RefusalIcon = MessageWindowIcon::Info;
  };
  static Selection BuildRequest(const QString& workspace, const QString& currentSpace,
                                std::vector<const SnapshotListItem*> selected,
                                const SnapshotListItem* primary);

  // With an owner the window is modal to it and this returns once it has closed; without one it
  // is shown on its own (and deletes itself when closed) and this returns at once.
  void TryOpen(QWidget* owner, const QString& workspace, const QString& currentSpace,
               const std::vector<const SnapshotListItem*>& selected, const SnapshotListItem* primary);
};

}  // namespace kovra::gui
