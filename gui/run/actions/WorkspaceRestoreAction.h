#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Writes a whole snapshot back into the working folder with `kovra restore`, after a Yes/No
// confirmation (No by default; without a window to ask in, nothing is restored). Holds the
// window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceRestoreAction {
 public:
  explicit WorkspaceRestoreAction(CommandService& commands) : commands_(commands) {}

  void TryRestore(QWidget* owner, const QString& workspace, const QString& space,
                  const QString& selector, ActionDone done = {});
  // "restore", ["--space", space], selector ("@0" when blank); values trimmed.
  static QStringList BuildRestoreArgList(const QString& space, const QString& selector);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
