#pragma once

#include <QString>
#include <optional>
#include <functional>
#include <memory>

#include "gui/kit/autosavestrip/WorkspaceAutosavePipelineResult.h"
#include "gui/read/settings/AutosaveGuiSettings.h"
#include "gui/run/autosave/AutosaveLogService.h"
#include "gui/run/commands/CommandService.h"
#include "gui/read/repository/WorkspaceSnapshotIndexService.h"

class QWidget;

namespace kovra::gui {

class ProgressWindow;

// The unattended save of the autosave timer: runs `kovra autosave` in the workspace, tells from
// manifest.db whether a new newest snapshot appeared, and when automatic notes are on and one
// did, runs `kovra autonote` comparing it with the one before, started from the end of the save.
// It never asks and never shows a message: both commands run in one progress dialog (its Cancel
// stops the running one), which is closed on every path before the outcome is reported; the
// dialog never takes the keyboard focus, so keys typed elsewhere meanwhile reach their control.
// Failures and cancellations go to the autosave log, and the outcome goes to `done`.
//
// Keeps references to its collaborators, which must outlive it. UI thread; TryAutosave returns
// while the commands run, so the caller must keep other commands from starting until `done` (the
// autosave strip runs it inside the view's exclusive runner).
class WorkspaceAutosaveAction {
 public:
  WorkspaceAutosaveAction(CommandService& commands, const WorkspaceSnapshotIndexService& index,
                          AutosaveLogService& log)
      : commands_(commands), index_(index), log_(log) {}

  using AutosaveDone = std::function<void(const WorkspaceAutosavePipelineResult& result)>;

  // Workspace and space are trimmed; a blank space is "main"; no settings: the defaults. Every
  // failure of a command, a cancellation and an error of the runner (kovra cannot start, another
  // command is running) end as a result in `done`, called exactly once (at once when nothing can
  // run); only opening the dialog or the first reading of the snapshot list can throw, and then
  // `done` is never called.
  void TryAutosave(QWidget* owner, const QString& workspace, const QString& space,
                   const AutosaveGuiSettings* settings, AutosaveDone done);

  // "autosave", "-m", "Auto save", ["--full" for the normalised scan mode "full"], "--space",
  // space; run in the workspace.
  static CommandLine BuildAutosaveCommand(const QString& workspace, const QString& space,
                                          const std::string& scanMode);
  // "autonote", "--primary", primary, "--secondary", secondary, "--space", space, "--format",
  // the normalised detail, "--overwrite"; run in the workspace.
  static CommandLine BuildAutonoteCommand(const QString& workspace, const QString& space,
                                          const QString& primary, const QString& secondary,
                                          const std::string& detail);
  // The id of the space's newest complete snapshot, or none when it has none or manifest.db
  // cannot be read.
  std::optional<QString> GetLatestSnapshotId(const QString& workspace, const QString& space) const;

 private:
  struct Pipeline;

  void RunStep(const std::shared_ptr<Pipeline>& pipeline, const CommandLine& command,
               void (WorkspaceAutosaveAction::*next)(const std::shared_ptr<Pipeline>&,
                                                     const CommandResult&));
  void AfterSave(const std::shared_ptr<Pipeline>& pipeline, const CommandResult& saved);
  void AfterNote(const std::shared_ptr<Pipeline>& pipeline, const CommandResult& noted);
  static void Finish(const std::shared_ptr<Pipeline>& pipeline,
                     const WorkspaceAutosavePipelineResult& result);

  CommandService& commands_;
  const WorkspaceSnapshotIndexService& index_;
  AutosaveLogService& log_;
};

}  // namespace kovra::gui
