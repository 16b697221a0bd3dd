#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovra::gui {

// One side of a side-by-side text comparison: the local file to read (an extracted copy for a
// snapshot side, the working file otherwise; it need not exist) and where it came from.
struct TextDiffSide {
  QString FilePath;
  QString RelativePath;
  // Space and snapshot id (or selector) of a snapshot side; both non-blank on a snapshot side.
  QString Space;
  QString SnapshotId;
  // FilePath is a copy extracted from the snapshot.
  bool IsExtracted = false;
  // The size of FilePath when the builder could read it; readers measure the file otherwise.
  std::optional<qint64> SizeBytes;

  bool IsSnapshotSide() const { return !Space.trimmed().isEmpty() && !SnapshotId.trimmed().isEmpty(); }
  bool operator==(const TextDiffSide&) const = default;
};

// The one input of the text comparison window. WorkspaceSide is the baseline working-folder side
// of the same path; readers use Right when it is absent.
struct TextDiffRequest {
  QString WorkspaceRoot;
  TextDiffSide Left;
  TextDiffSide Right;
  std::optional<TextDiffSide> WorkspaceSide;
  // Together with a snapshot Right side the window starts with the snapshot compare target.
  bool RightIsSnapshot = false;

  bool operator==(const TextDiffRequest&) const = default;
};

}  // namespace kovra::gui
