#pragma once

#include <QString>
#include <QStringList>

#include "gui/run/commands/CommandService.h"
#include "gui/run/actions/WorkspaceCommandRun.h"

class QWidget;

namespace kovra::gui {

// Writes an automatic note into the primary snapshot's note.md with `kovra autonote`, comparing
// it with the secondary snapshot: checks the workspace, the space, the two ids and the write
// mode, asks before an overwrite (and refuses when the question cannot be shown, since an
// overwrite replaces the user's whole note), then runs the command with the progress dialog and
// reports the outcome. Holds the window's runner, which must outlive it. UI thread; the
// run goes on after the call returns and ends in `done`.
class WorkspaceAutonoteAction {
 public:
  explicit WorkspaceAutonoteAction(CommandService& commands) : commands_(commands) {}

  // True only when `kovra autonote` exited with 0. Space and ids are trimmed; the workspace is
  // used as given. writeMode: "append", "replace" or "overwrite" in any case; format: "standard"
  // or "detail" (anything else is standard).
  void TryAutonote(QWidget* owner, const QString& workspace, const QString& space,
                   const QString& primary, const QString& secondary, const QString& writeMode,
                   const QString& format, ActionDone done = {});

  // "detail" for "detail" trimmed in any case, else "standard".
  static QString NormalizeFormat(const QString& format);
  // "append", "replace" or "overwrite" for exactly one of them in any case (no trimming); "" for
  // anything else.
  static QString NormalizeWriteMode(const QString& writeMode);
  // "autonote", "--primary", primary, "--secondary", secondary, "--space", space, "--format",
  // format, "--" + writeMode.
  static QStringList BuildAutonoteArgList(const QString& space, const QString& primary,
                                          const QString& secondary, const QString& writeMode,
                                          const QString& format);

 private:
  CommandService& commands_;
};

}  // namespace kovra::gui
