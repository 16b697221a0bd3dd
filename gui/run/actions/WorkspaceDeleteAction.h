#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Deletes one snapshot with `kovra delete` after a Yes/No confirmation (No by default; without a
// window to ask in, nothing is deleted). Holds the window's runner, which must outlive it. UI
// thread; the run goes on after the call returns and ends in `done`.
class WorkspaceDeleteAction {
 public:
  explicit WorkspaceDeleteAction(CommandService& commands) : commands_(commands) {}

  void TryDelete(QWidget* owner, const QString& workspace, const QString& space,
                 const QString& selector, ActionDone done = {});
  // "delete", selector ("@0" when blank), ["--space", space]; values trimmed.
  static QStringList BuildDeleteArgList(const QString& space, const QString& selector);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
