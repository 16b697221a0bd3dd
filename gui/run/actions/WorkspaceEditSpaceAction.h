#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// Backs the space manager: lists the spaces by reading .kovra/snapshots, and creates, switches
// to, renames and deletes them with `kovra space ...` (no progress dialog; only a failure is
// reported, with the output tail). Holds the window's runner, which must outlive it. UI thread.
// The listing reads at once; a command returns at once and hands its outcome to `done` exactly
// once when it has ended (at once when a check refused it), passing errors of the runner itself
// (kovra cannot start, another command is running) on to the caller unreported. When the owner
// window closes or goes while a command runs, the command is cancelled and `done` is never called.
class WorkspaceEditSpaceAction {
 public:
  struct SpaceSnapshot {
    QString Name;
    bool IsCurrent = false;
    bool operator==(const SpaceSnapshot&) const = default;
  };

  // How a space command ended: Succeeded when it ran, was not cancelled and exited with 0; Error
  // holds the runner's own error, which the action did not report.
  struct CommandOutcome {
    bool Succeeded = false;
    std::exception_ptr Error;
  };
  using CommandDone = std::function<void(const CommandOutcome&)>;

  explicit WorkspaceEditSpaceAction(CommandService& commands) : commands_(commands) {}

  // Sorted ignoring case, one entry per name ignoring case; none when the workspace is unusable,
  // reading failed or `stop` was requested.
  std::optional<std::vector<SpaceSnapshot>> TryList(QWidget* owner, const QString& workspace,
                                                    std::stop_token stop);
  void TryCreate(QWidget* owner, const QString& workspace, const QString& name, CommandDone done);
  void TryUse(QWidget* owner, const QString& workspace, const QString& name, CommandDone done);
  void TryRename(QWidget* owner, const QString& workspace, const QString& oldName,
                 const QString& newName, CommandDone done);
  void TryDelete(QWidget* owner, const QString& workspace, const QString& name, CommandDone done);

 private:
  bool Validate(QWidget* owner, const QString& workspace);
  void RunSpaceCommand(QWidget* owner, const QString& workspace, const QStringList& arguments,
                       const QString& failedTitle, const QString& failedMessage, CommandDone done);

  CommandService& commands_;
};

}  // namespace kovra::gui
