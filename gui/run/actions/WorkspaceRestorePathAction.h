#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Writes chosen files and folders of a snapshot back into the working folder with `kovra restore
// --path ...`, after a Yes/No confirmation listing them (No by default; without a window to ask
// in, nothing is restored). Paths that could leave the working folder never reach kovra. Holds
// the window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceRestorePathAction {
 public:
  struct RestorePath {
    QString RelativePath;
    bool IsDirectory = false;
    bool operator==(const RestorePath&) const = default;
  };

  explicit WorkspaceRestorePathAction(CommandService& commands) : commands_(commands) {}

  void TryRestorePaths(QWidget* owner, const QString& workspace, const QString& space,
                       const std::vector<RestorePath>& items, const QString& selector, ActionDone done = {});

  // Trimmed, leading "./" dropped, duplicates (same kind and exact path) dropped; inner and
  // trailing "/" stay. Throws ArgumentError naming the first bad item ("Empty path." for a blank
  // one).
  static std::vector<RestorePath> NormalizeAndValidatePaths(const std::vector<RestorePath>& items);
  static QString BuildConfirmDetails(const QString& workspace, const QString& space,
                                     const QString& selector, const std::vector<RestorePath>& items);
  // "restore", ["--space", space], selector, then "--path" per item: folders end in "/", files
  // lose their trailing "/".
  static QStringList BuildRestoreArgList(const QString& space, const QString& selector,
                                         const std::vector<RestorePath>& items);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
