#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Collects garbage with `kovra gc --vacuum` (the garbage-collection dialog asks first). Holds the
// window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceGcAction {
 public:
  explicit WorkspaceGcAction(CommandService& commands) : commands_(commands) {}

  void TryGc(QWidget* owner, const QString& workspace, ActionDone done = {});
  static QStringList BuildGcArgList() { return {QStringLiteral("gc"), QStringLiteral("--vacuum")}; }

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
