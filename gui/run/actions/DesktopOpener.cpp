#include "gui/run/actions/DesktopOpener.h"

#include <QProcess>
#include <QStandardPaths>

#include "gui/run/commands/CommandStartError.h"

namespace kovra::gui {

void DesktopOpener::Open(const QString& path) {
  for (const char* name : {"xdg-open", "gnome-open", "kfmclient"}) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (program.isEmpty()) continue;
    if (!QProcess::startDetached(program, {path})) {
      throw CommandStartError("The desktop opener '" + program.toStdString() +
                              "' could not be started.");
    }
    return;
  }
  throw CommandStartError(
      "No desktop opener (xdg-open, gnome-open or kfmclient) was found on the search path.");
}

QString DesktopOpener::TryOpen(const QString& path) {
  try {
    Open(path);
    return {};
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
}

}  // namespace kovra::gui
