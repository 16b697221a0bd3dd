#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/run/actions/OutputFolderChoice.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Writes one whole snapshot into an empty folder the user picks, with `kovra extract`, then
// opens that folder in the file manager. Holds the window's runner, which must outlive it. UI
// thread; the run goes on after the call returns and ends in `done`.
class WorkspaceExtractOutputAction {
 public:
  explicit WorkspaceExtractOutputAction(CommandService& commands,
                                        FolderPicker picker = OutputFolderChoice::SystemPicker())
      : commands_(commands), picker_(std::move(picker)) {}

  void TryExtract(QWidget* owner, const QString& workspace, const QString& space,
                  const QString& selector, ActionDone done = {});
  // "extract", ["--space", space], "--output", folder, selector ("@0" when blank).
  static QStringList BuildExtractArgList(const QString& space, const QString& outputFolder,
                                         const QString& selector);

 private:
  CommandService& commands_;
  FolderPicker picker_;
};

// Extracts chosen files and folders of a snapshot into an empty folder the user picks and opens
// that folder: the way the snapshot browsers open entries with the desktop's own tools. A blank
// path stands for the whole snapshot; paths that could leave the target are dropped. Holds the
// window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceOpenExtractedSnapshotItemAction {
 public:
  struct ExtractItem {
    QString RelativePath;
    bool IsDirectory = false;
    bool operator==(const ExtractItem&) const = default;
  };

  explicit WorkspaceOpenExtractedSnapshotItemAction(
      CommandService& commands, FolderPicker picker = OutputFolderChoice::SystemPicker())
      : commands_(commands), picker_(std::move(picker)) {}

  void TryExtractAndOpen(QWidget* owner, const QString& workspace, const QString& space,
                         const QString& selector, const QString& relativePath, bool isDirectory, ActionDone done = {});
  void TryExtractAndOpenMany(QWidget* owner, const QString& workspace, const QString& space,
                             const QString& selector, const std::vector<ExtractItem>& items, ActionDone done = {});

  // The items to pass (folders end in "/"; duplicates of one kind dropped) and whether the whole
  // snapshot was asked for (then the list is empty).
  static std::pair<std::vector<ExtractItem>, bool> NormalizeAndDedup(const std::vector<ExtractItem>& items);
  static QStringList BuildExtractArgList(const QString& space, const QString& outputFolder,
                                         const QString& selector,
                                         const std::vector<ExtractItem>& items, bool wholeSnapshot);

 private:
  CommandService& commands_;
  FolderPicker picker_;
};

}  // namespace kovra::gui
