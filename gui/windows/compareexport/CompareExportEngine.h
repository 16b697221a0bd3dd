#pragma once

#include <QString>
#include <stop_token>

#include "gui/windows/compareexport/CompareExportJob.h"

namespace kovra::gui {

class CommandService;
class CompareExportProgressSteps;

// Writes the two copies of one compare export into a staging folder: the left side from the
// left snapshot, the right side from the working folder (WorkingFolderSideCopy) or from the
// target snapshot. Snapshot content is never read directly: each snapshot side is one
// `kovra extract` run on the window's runner, in the working folder, shown as one progress step
// ("Extract left snapshot", "Extract right snapshot") that streams the run's output. A side
// that cannot be produced (missing metadata, an item the snapshot does not hold) gets a
// placeholder saying why instead. The left side is written first; the first failure ends the
// export.
//
// UI thread; Export blocks in the runner's and the copy's local event loops. Throws
// OperationCanceledError when `stop` is set (before each side, or during a run or copy; the
// open step is completed as cancelled); InvalidOperationError "Snapshot extract failed." (the
// cause nested) when an extraction fails or cannot run, "Workspace copy failed." when the
// working-folder copy fails, "Target snapshot is not selected." for a snapshot target without a
// complete choice (after the left side was written), and the refusal of a relative path that
// names no item safely below its side folder. Whatever was written stays in the staging folder
// for the caller to promote or remove.
class CompareExportEngine {
 public:
  static constexpr int kMaxBufferedItems = 100000;

  CompareExportEngine(CommandService& commands, CompareExportProgressSteps& steps);

  void Export(const CompareExportJob& job, const QString& staging, std::stop_token stop);

  // One extraction as one progress step; returns after exit code 0, throws otherwise (above).
  void RunKovraExtractDirect(const QString& workspaceRoot, const QString& space,
                             const QString& outputFolder, const QString& selector,
                             const QString& relativePath, bool isDirectory,
                             const QString& stepTitle, std::stop_token stop);

 private:
  void ExportLeftSnapshot(const CompareExportJob& job, const QString& sideFolder,
                          const QString& item, std::stop_token stop);
  void ExportSnapshotTarget(const CompareExportJob& job, const QString& sideFolder,
                            const QString& item, std::stop_token stop);
  // Checks the extracted item and writes the "Missing in snapshot" placeholder when it is not
  // there.
  void EnsureExtracted(const CompareExportJob& job, const QString& sideFolder, const QString& item,
                       const QString& space, const QString& selector);

  CommandService& commands_;
  CompareExportProgressSteps& steps_;
};

}  // namespace kovra::gui
