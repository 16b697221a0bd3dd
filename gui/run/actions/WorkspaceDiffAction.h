#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "gui/run/requests/DiffRequest.h"
#include "gui/kit/dialogs/MessageWindowOptions.h"
#include "gui/read/repository/SnapshotListItem.h"

namespace kovra::gui {

// The main view's Diff command: the diff set-up for one selected snapshot against the working
// folder, or for two selected snapshots against each other (the primary one always on the left),
// or why the selection cannot be compared. It opens nothing and runs nothing itself: the caller
// shows the refusal (a "Diff" message with kSelectionHelp) or asks for the window, which runs
// `kovra diff` on a runner of its own. UI thread only.
class WorkspaceDiffAction {
 public:
  static inline const QString kSelectionHelp =
      QStringLiteral("1 snapshot = Snapshot vs Workspace\n2 snapshots = Snapshot vs Snapshot");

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
};

}  // namespace kovra::gui
