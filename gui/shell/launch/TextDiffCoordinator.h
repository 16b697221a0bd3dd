#pragma once

#include <QString>

#include "gui/run/requests/TextDiffRequest.h"
#include "gui/run/compare/WorkingCopyCompareTarget.h"

class QWidget;

namespace kovra::gui {

class ComparisonScratchFolder;

// Opens the text comparison window on one file of a loaded snapshot against its working copy
// (the Files tab's "Compare Text..."): `kovra extract` first copies the snapshot's file into a new
// private cache folder (<local data>/kovra/textdiffcache/<32 hex digits>, mode 0700), which is
// removed when the window is destroyed or when the launch fails. Every problem ends in a message
// titled "Compare Text"; nothing is thrown to the caller. Stateless; UI thread only: the call
// starts the extract run, on a runner of this launch alone, and returns; the window or the
// message follows when the run has ended.
class TextDiffCoordinator {
 public:
  static constexpr int kTailCapacity = 8000;
  static constexpr int kBufferedItems = 100000;
  static constexpr int kMessageOutputLimit = 8000;
  static constexpr int kDetailsOutputLimit = 20000;

  // As DiffCoordinator::CompareSnapshotVsWorkingCopy; a folder is refused before anything else,
  // and `status` reports the extraction while it runs.
  static void CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot, const QString& space,
                                           const QString& snapshotId, const QString& relativePath, bool isFolder,
                                           const CompareStatusCallback& status = {});
  // Shows the window for `request` (see ComparisonWindowOpener::Show) and hands it `cache`: once
  // the window exists, its destruction removes the folder.
  static void ShowTextDiffWindow(QWidget* owner, const TextDiffRequest& request, ComparisonScratchFolder& cache);
};

}  // namespace kovra::gui
