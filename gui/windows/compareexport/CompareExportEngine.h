#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stop_token>

#include "gui/windows/compareexport/CompareExportJob.h"

namespace kovra::gui {

class CommandService;
struct CommandResult;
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
// Started on the UI thread; each side ends in a callback, and `finished` runs there once, after
// the last side, with no error after a success, or with OperationCanceledError when `stop` is
// set (before each side, or during a run or copy; the open step is completed as cancelled);
// InvalidOperationError "Snapshot extract failed." (the cause nested) when an extraction fails
// or cannot run, "Workspace copy failed." when the working-folder copy fails, "Target snapshot
// is not selected." for a snapshot target without a complete choice (after the left side was
// written), and the refusal of a relative path that names no item safely below its side folder.
// Whatever was written stays in the staging folder for the caller to promote or remove. The
// engine, its runner and its steps must outlive the export.
class CompareExportEngine {
 public:
  static constexpr int kMaxBufferedItems = 100000;

  using Finished = std::function<void(std::exception_ptr error)>;

  CompareExportEngine(CommandService& commands, CompareExportProgressSteps& steps);

  void Export(const CompareExportJob& job, const QString& staging, std::stop_token stop,
              Finished finished);

  // One extraction as one progress step; `finished` gets no error after exit code 0, else the
  // errors above.
  void RunKovraExtractDirect(const QString& workspaceRoot, const QString& space,
                             const QString& outputFolder, const QString& selector,
                             const QString& relativePath, bool isDirectory,
                             const QString& stepTitle, std::stop_token stop, Finished finished);

 private:
  void ExportLeftSnapshot(const CompareExportJob& job, const QString& sideFolder,
                          const QString& item, std::stop_token stop, Finished finished);
  void ExportSnapshotTarget(const CompareExportJob& job, const QString& sideFolder,
                            const QString& item, std::stop_token stop, Finished finished);
  // After an extraction: EnsureExtracted, then `finished`; an error skips the check.
  Finished ThenEnsureExtracted(const CompareExportJob& job, const QString& sideFolder,
                               const QString& item, const QString& space, const QString& selector,
                               Finished finished);
  // Checks the extracted item and writes the "Missing in snapshot" placeholder when it is not
  // there.
  void EnsureExtracted(const CompareExportJob& job, const QString& sideFolder, const QString& item,
                       const QString& space, const QString& selector);

  // Completes the open step from the run's outcome and hands the outcome on.
  void FinishExtractStep(const CommandResult& result, Finished finished);

  CommandService& commands_;
  CompareExportProgressSteps& steps_;
};

}  // namespace kovra::gui
