#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>
#include <functional>
#include <optional>

class QObject;

#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/requests/DiffResultSection.h"
#include "gui/run/requests/DiffResultWindowRequest.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/requests/TextDiffRequest.h"

namespace kovra::gui {

// Makes both sides of one diff-result row available as local paths for the text comparison and
// compare export windows: a snapshot side is extracted by `kovra extract` (a file attempt, then a
// folder attempt) into <scratch>/left or <scratch>/right, a working-folder side is resolved in
// place. Left first, then right, one extraction at a time, each on a runner of its own, started
// from the UI thread, which goes on meanwhile; each side ends in a callback there. Failures are
// InvalidOperationError with the message to show.
class DiffRowMaterializer {
 public:
  struct MaterializedSide {
    // Absolute local path of the side's file or folder; it need not exist.
    QString Path;
    bool IsDirectory = false;
  };
  // The side, or the failure (then the side is empty).
  using SideDone = std::function<void(std::exception_ptr failure, const MaterializedSide& side)>;

  // The row's path below the diff's prefix: normalised, with the prefix put in front unless the
  // path already starts with it (the command lists full paths; older reports may not).
  static QString ResolveEffectiveRelativePath(const QString& rowPath, const std::optional<QString>& prefix);

  // One side of `relativePath`. A snapshot side is extracted into `outputFolder` (created here);
  // a path the snapshot lacks is the missing file it would have been, and so is a side whose
  // both extraction attempts fail when `missingAllowed`; otherwise such a failure names the
  // space, selector, path and both outputs. A snapshot
  // side that is a symbolic link is refused: its target could lie anywhere. A working-folder
  // side must stay in the working folder ("Invalid relative path (outside workspace).").
  // `done` runs once, at once for a side that needs no extraction or a refusal, else when the
  // extraction has ended; its runs are children of `context` (see RunCollecting).
  static void MaterializeSide(const QString& workspaceRoot, const DiffLaunchSide& side, const QString& relativePath,
                              bool missingAllowed, const QString& outputFolder, QObject* context, SideDone done);
  // One extraction of `relativePath` into `outputFolder` on a new runner, collected.
  static void TryExtract(const QString& workspaceRoot, const QString& space, const QString& selector,
                         const QString& outputFolder, const QString& relativePath, bool isFolder, QObject* context,
                         SnapshotMaterializer::CollectedDone done);

  // The window requests of one row, with the working-folder copy of the path as baseline side
  // (always built: a blank working folder or an escaping path is a failure).
  static TextDiffRequest BuildTextDiffRequest(const DiffResultWindowRequest& result, const QString& relativePath,
                                              const MaterializedSide& left, const MaterializedSide& right);
  static CompareExportRequest BuildCompareExportRequest(const DiffResultWindowRequest& result,
                                                        const QString& relativePath, bool isDirectory,
                                                        const MaterializedSide& left, const MaterializedSide& right);
  // The absolute working-folder path of `relativePath`, or InvalidOperationError
  // "Invalid relative path (outside workspace).".
  static QString ResolveWorkspacePathOrThrow(const QString& workspaceRoot, const QString& relativePath);

  // `text` unchanged up to `max` characters; else its first and last max(16, max / 2) characters
  // around a "...(truncated)..." line.
  static QString TruncateMiddle(const QString& text, int max);
};

}  // namespace kovra::gui
