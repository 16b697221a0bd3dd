#pragma once

#include <QString>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Turns the working folder into a workspace with `kovra init` and checks that .kovra exists
// afterwards; a folder that already has one is left alone. Holds the window's runner, which must
// outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceInitAction {
 public:
  explicit WorkspaceInitAction(CommandService& commands) : commands_(commands) {}

  void TryInitialize(QWidget* owner, const QString& workspace, ActionDone done = {});

 private:
  CommandService& commands_;
};

// Shows the working folder in the desktop's file manager (.kovra not required). UI thread.
class WorkspaceOpenAction {
 public:
  bool TryOpen(QWidget* owner, const QString& workspace);
  // Removes trailing "/" and hands the folder to DesktopOpener; a blank path does nothing.
  static void OpenFolderInFileManager(const QString& path);
};

}  // namespace kovra::gui
