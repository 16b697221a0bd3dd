#pragma once

#include <QString>

namespace kovra::gui {

// Opens a file or folder with the desktop's default application: the first of xdg-open,
// gnome-open and kfmclient found on the search path is started, detached, with the path as its
// only argument (no shell). Nothing is waited for. UI thread or any.
class DesktopOpener {
 public:
  // Throws CommandStartError when no opener is installed or it could not be started.
  static void Open(const QString& path);
  // Open without throwing: empty when it started, else the failure's message.
  static QString TryOpen(const QString& path);
};

}  // namespace kovra::gui
