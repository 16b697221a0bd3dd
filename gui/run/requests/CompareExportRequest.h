#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace kovra::gui {

// One side of a compare export. Same fields as TextDiffSide; a FilePath equal to
// kNotMaterialized marks a snapshot side that still lives only in the repository, which the
// export window extracts itself.
struct CompareExportSide {
  static inline const QString kNotMaterialized = QStringLiteral("(cas)");

  QString FilePath;
  QString RelativePath;
  QString Space;
  QString SnapshotId;
  bool IsExtracted = false;
  std::optional<qint64> SizeBytes;

  bool IsSnapshotSide() const { return !Space.trimmed().isEmpty() && !SnapshotId.trimmed().isEmpty(); }
  bool operator==(const CompareExportSide&) const = default;
};

// The one input of the compare export window; WorkspaceSide as in TextDiffRequest.
struct CompareExportRequest {
  QString WorkspaceRoot;
  CompareExportSide Left;
  CompareExportSide Right;
  std::optional<CompareExportSide> WorkspaceSide;
  bool IsDirectory = false;
  bool RightIsSnapshot = false;

  bool operator==(const CompareExportRequest&) const = default;
};

}  // namespace kovra::gui
