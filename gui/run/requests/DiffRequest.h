#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovra::gui {

// One side of a tree comparison handed to the diff set-up window. Plain data; the builder fills
// every field before it opens the window.
struct DiffSide {
  // "snapshot" or "workspace"; IsSnapshot compares ignoring case, and any other value means the
  // working folder.
  QString Kind;
  // Absolute path of the working-folder file or folder (working-folder sides only).
  QString FilePath;
  QString RelativePath;
  // Space and snapshot id (or selector text) of a snapshot side.
  QString Space;
  QString SnapshotId;
  // The size of an existing working-folder file; absent for folders and snapshot sides.
  std::optional<qint64> SizeBytes;

  bool IsSnapshot() const { return Kind.compare(QLatin1String("snapshot"), Qt::CaseInsensitive) == 0; }
  bool operator==(const DiffSide&) const = default;
};

// What the diff set-up window compares: always a snapshot on the left, the working folder or a
// second snapshot on the right. An empty RelativePath with IsDirectory true is the whole
// snapshot.
struct DiffRequest {
  QString WorkspaceRoot;
  DiffSide Left;
  DiffSide Right;
  QString RelativePath;
  bool IsDirectory = false;

  bool operator==(const DiffRequest&) const = default;
};

}  // namespace kovra::gui
