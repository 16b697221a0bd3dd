#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Saves the working folder as a new snapshot with `kovra save`: the whole folder, or chosen
// files and folders on top of a base snapshot (asking first when some of them no longer exist,
// since they are then recorded as deletions). Holds the window's runner, which must outlive it.
// UI thread; every Try* returns while its command runs and ends in `done`.
class WorkspaceSaveAction {
 public:
  struct ScopedPath {
    QString RelativePath;
    bool IsDirectory = false;
    bool operator==(const ScopedPath&) const = default;
  };

  explicit WorkspaceSaveAction(CommandService& commands) : commands_(commands) {}

  void TrySave(QWidget* owner, const QString& workspace, const QString& space, bool full, ActionDone done = {});
  void TrySaveScoped(QWidget* owner, const QString& workspace, const QString& space,
                     const QString& baseSnapshotId, const std::vector<ScopedPath>& items, bool full, ActionDone done = {});

  static QStringList BuildSaveArgList(const QString& space, bool full);
  static QStringList BuildSaveScopedArgList(const QString& space, const QString& baseSnapshotId,
                                            const std::vector<ScopedPath>& items, bool full);
  // Throws ArgumentError naming the first bad item.
  static std::vector<ScopedPath> NormalizeAndValidateScopedPaths(const std::vector<ScopedPath>& items);
  static QString BuildConfirmDetails(const QString& workspace, const QString& space,
                                     const QString& baseSnapshotId,
                                     const std::vector<ScopedPath>& items,
                                     const std::vector<ScopedPath>& missing);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
