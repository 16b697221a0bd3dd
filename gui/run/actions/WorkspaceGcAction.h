#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// Collects garbage with `kovra gc --vacuum` (the garbage-collection dialog asks first). Holds the
// window's runner, which must outlive it. UI thread; blocking.
class WorkspaceGcAction {
 public:
  explicit WorkspaceGcAction(CommandService& commands) : commands_(commands) {}

  bool TryGc(QWidget* owner, const QString& workspace);
  static QStringList BuildGcArgList() { return {QStringLiteral("gc"), QStringLiteral("--vacuum")}; }

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
