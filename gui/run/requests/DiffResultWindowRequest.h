#pragma once

#include <QString>
#include <optional>

#include "gui/run/requests/DiffResultModel.h"

namespace kovra::gui {

// One side of a finished tree comparison, as the row launcher needs it to materialise a path.
struct DiffLaunchSide {
  static constexpr int kSnapshot = 0;
  static constexpr int kWorkingFolder = 1;

  // The snapshot's space and selector; none on a working-folder side.
  std::optional<QString> Space;
  std::optional<QString> SnapshotSelector;
  int Kind = kSnapshot;

  bool IsSnapshot() const { return Kind == kSnapshot; }
  bool operator==(const DiffLaunchSide&) const = default;
};

// The input of the diff results window (DiffResultParser::TryBuildWindowRequest): the working
// folder the diff ran in, the command line as shown to the user ("" when none was given), the
// parsed report and its two sides (the left always a snapshot). Plain data, copied by value.
struct DiffResultWindowRequest {
  QString WorkspaceRoot;
  QString CommandText;
  DiffResultModel Model;
  DiffLaunchSide Left;
  DiffLaunchSide Right;

  bool operator==(const DiffResultWindowRequest&) const = default;
};

}  // namespace kovra::gui
