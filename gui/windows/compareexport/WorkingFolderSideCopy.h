#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <stop_token>

namespace kovra::gui {

class CompareExportProgressSteps;

// The right side of a compare export whose target is the working folder: one progress step
// "Copy right workspace" that copies the working folder's file or folder (WorkingFolderTreeCopy)
// into the right side folder, or writes a placeholder ("Missing: <source>") when nothing is
// there. The item is addressed below its side folder; the folders on the way are opened from
// the side folder without following links. Started on the UI thread; the file-system work runs
// on the thread pool, its progress lines and its end come back to the UI thread.
//
// `finished` runs on the UI thread after the step was completed: with no error after a success,
// OperationCanceledError when `stop` was set before the step or during the copy (the step is
// completed as cancelled), and InvalidOperationError "Workspace copy failed." with the failure
// nested inside after any other failure (the step is completed as failed, "Copy failed", with
// "ERROR: " and the failure's message in its output). A missing source is no failure. Neither
// the step nor `finished` is touched once the progress steps are gone.
class WorkingFolderSideCopy {
 public:
  static constexpr char kStepTitle[] = "Copy right workspace";
  using Finished = std::function<void(std::exception_ptr error)>;

  // `workingFolder` bounds the links the copy follows.
  WorkingFolderSideCopy(CompareExportProgressSteps& steps, const QString& workingFolder);

  // Copies the file `source` to `sideFolder`/`item`.
  void ExportWorkspaceFile(const QString& source, const QString& sideFolder, const QString& item,
                           std::stop_token stop, Finished finished);
  // Copies the folder `source` to `sideFolder`/`item` ("" is the side folder itself); with
  // `skipRepository` (the export of the whole working folder) ".kovra" at its top is left out.
  void ExportWorkspaceDirectory(const QString& source, const QString& sideFolder,
                                const QString& item, bool skipRepository, std::stop_token stop,
                                Finished finished);

 private:
  // `work` runs on the thread pool with the copy and returns the step's last line.
  template <typename Work>
  void RunStep(const QString& header, Work work, std::stop_token stop, Finished finished);

  CompareExportProgressSteps& steps_;
  QString workingFolder_;
};

}  // namespace kovra::gui
