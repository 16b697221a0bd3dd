#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Merges two snapshots (LEFT wins on conflicting paths) into a new snapshot of an output space
// with `kovra fuse`. Holds the window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceFuseAction {
 public:
  explicit WorkspaceFuseAction(CommandService& commands) : commands_(commands) {}

  void TryFuse(QWidget* owner, const QString& workspace, const QString& outputSpace,
               const QString& leftId, const QString& rightId, const QString& leftSpace,
               const QString& rightSpace, const QString& message, ActionDone done = {});
  // "fuse", LEFT, RIGHT, "-o", output, then "-l"/"-r" only for a space that differs from the
  // output space (ignoring case), then "--message" for a non-blank note; values trimmed.
  static QStringList BuildFuseArgList(const QString& leftId, const QString& rightId,
                                      const QString& leftSpace, const QString& rightSpace,
                                      const QString& outputSpace, const QString& message);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
