#pragma once

#include <QString>

namespace kovra::gui {

// Everything one compare export needs, read from its window on the UI thread when Export is
// clicked, so the export never touches a control afterwards.
struct CompareExportJob {
  QString WorkspaceRoot;
  bool IsDirectory = false;
  // The item, workspace-relative and "/"-separated (command-line form); empty for the root.
  QString RelativePath;
  // The left snapshot.
  QString LeftSpace;
  QString LeftSnapshotId;
  // The local paths of the request's sides; they only name a file whose relative path is empty.
  QString LeftFilePath;
  QString RightFilePath;
  // The compare target: the working folder (copied from WorkingFilePath) or a snapshot.
  bool TargetIsWorkspace = true;
  QString WorkingFilePath;
  QString TargetSpace;
  // The target snapshot as the picker shows it (an id, or a number for "@N").
  QString TargetSnapshot;
  // The two side folders inside the staging folder (CompareExportFolderNames).
  QString LeftFolderName;
  QString RightFolderName;
};

}  // namespace kovra::gui
