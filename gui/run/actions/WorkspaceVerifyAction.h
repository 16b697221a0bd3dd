#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Checks one snapshot with `kovra verify`; every exit code but 0 (damage found included) is
// reported as failed. Holds the window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceVerifyAction {
 public:
  explicit WorkspaceVerifyAction(CommandService& commands) : commands_(commands) {}

  void TryVerify(QWidget* owner, const QString& workspace, const QString& space,
                 const QString& selector, ActionDone done = {});
  // "verify", ["--space", space], selector ("@0" when blank); values trimmed.
  static QStringList BuildVerifyArgList(const QString& space, const QString& selector);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
