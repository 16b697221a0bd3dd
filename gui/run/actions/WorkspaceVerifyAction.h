#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// Checks one snapshot with `kovra verify`; every exit code but 0 (damage found included) is
// reported as failed. Holds the window's runner, which must outlive it. UI thread; blocking.
class WorkspaceVerifyAction {
 public:
  explicit WorkspaceVerifyAction(CommandService& commands) : commands_(commands) {}

  bool TryVerify(QWidget* owner, const QString& workspace, const QString& space,
                 const QString& selector);
  // "verify", ["--space", space], selector ("@0" when blank); values trimmed.
  static QStringList BuildVerifyArgList(const QString& space, const QString& selector);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
