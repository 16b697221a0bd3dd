#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/read/paths/KovraGuiPathService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// What the activity window runs on the activity log: `kovra activity verify|prune|clear --force`
// through the action frame (the window asks before prune and clear), and opening settings.json or
// the activity folder with the desktop's default application. Holds the window's runner and the
// path service, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceActivityAction {
 public:
  WorkspaceActivityAction(CommandService& commands, const KovraGuiPathService& paths)
      : commands_(commands), paths_(paths) {}

  void TryVerify(QWidget* owner, const QString& workspace, ActionDone done = {});
  void TryPrune(QWidget* owner, const QString& workspace, ActionDone done = {});
  void TryClear(QWidget* owner, const QString& workspace, ActionDone done = {});
  bool TryOpenSettingsJson(QWidget* owner, const QString& workspace);
  bool TryOpenActivityFolder(QWidget* owner, const QString& workspace);

  static QStringList BuildVerifyArgList() { return {QStringLiteral("activity"), QStringLiteral("verify")}; }
  static QStringList BuildPruneArgList() { return {QStringLiteral("activity"), QStringLiteral("prune")}; }
  static QStringList BuildClearArgList() {
    return {QStringLiteral("activity"), QStringLiteral("clear"), QStringLiteral("--force")};
  }

 private:
  void Run(QWidget* control, const QString& workspace, const QStringList& arguments, const QString& verb,
           const QString& progressTitle, const QString& successTitle, const QString& successMessage,
           const QString& errorGerund, ActionDone done);
  bool TryOpen(QWidget* control, const QString& workspace, bool folder);

  CommandService& commands_;
  const KovraGuiPathService& paths_;
};

}  // namespace kovra::gui
