#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <stop_token>
#include <vector>

#include "gui/run/commands/CommandService.h"

class QWidget;

namespace kovra::gui {

// Backs the space manager: lists the spaces by reading .kovra/snapshots, and creates, switches
// to, renames and deletes them with `kovra space ...` (no progress dialog; only a failure is
// reported, with the output tail). Holds the window's runner, which must outlive it. UI thread;
// blocking. The command operations let errors of the runner itself (kovra cannot start, another
// command is running) through to the caller.
class WorkspaceEditSpaceAction {
 public:
  struct SpaceSnapshot {
    QString Name;
    bool IsCurrent = false;
    bool operator==(const SpaceSnapshot&) const = default;
  };

  explicit WorkspaceEditSpaceAction(CommandService& commands) : commands_(commands) {}

  // Sorted ignoring case, one entry per name ignoring case; none when the workspace is unusable,
  // reading failed or `stop` was requested.
  std::optional<std::vector<SpaceSnapshot>> TryList(QWidget* owner, const QString& workspace,
                                                    std::stop_token stop);
  bool TryCreate(QWidget* owner, const QString& workspace, const QString& name, std::stop_token stop);
  bool TryUse(QWidget* owner, const QString& workspace, const QString& name, std::stop_token stop);
  bool TryRename(QWidget* owner, const QString& workspace, const QString& oldName,
                 const QString& newName, std::stop_token stop);
  bool TryDelete(QWidget* owner, const QString& workspace, const QString& name, std::stop_token stop);

 private:
  bool Validate(QWidget* owner, const QString& workspace);
  bool RunSpaceCommand(QWidget* owner, const QString& workspace, const QStringList& arguments,
                       const QString& failedTitle, const QString& failedMessage, std::stop_token stop);

  CommandService& commands_;
};

}  // namespace kovra::gui
