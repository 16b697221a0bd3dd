#include "gui/run/actions/WorkspaceAutosaveAction.h"

#include <QLabel>
#include <QPointer>
#include <memory>

#include "gui/common/UnattendedShow.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/kit/dialogs/ProgressWindow.h"
#include "gui/run/commands/ProgressWindowFeed.h"

namespace kovra::gui {

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

QString StepLine(const QString& step) {
  return QStringLiteral("=== ") + step + QStringLiteral(" ===");
}

}  // namespace

// One autosave from its start to its outcome: what the steps share.
struct WorkspaceAutosaveAction::Pipeline {
  AutosaveGuiSettings Settings;
  QString Workspace;
  QString Space;
  AutosaveNoteResult NotRun = AutosaveNoteResult::Off;
  std::optional<QString> Before;
  std::optional<QString> After;
  QDateTime SavedAt;
  std::string Operation = "autosave";
  std::optional<CommandLine> Command;
  // The dialog is the user's to close at any time.
  QPointer<ProgressWindow> Progress;
  std::unique_ptr<CommandRun> Run;
  AutosaveDone Done;
};

void WorkspaceAutosaveAction::TryAutosave(QWidget* control, const QString& workspaceArgument,
                                          const QString& spaceArgument,
                                          const AutosaveGuiSettings* settingsArgument,
                                          AutosaveDone done) {
  auto pipeline = std::make_shared<Pipeline>();
  const QDateTime started = QDateTime::currentDateTime();
  pipeline->Settings =
      (settingsArgument ? *settingsArgument : AutosaveGuiSettings::CreateDefault()).CloneNormalized();
  pipeline->Workspace = workspaceArgument.trimmed();
  pipeline->Space = spaceArgument.trimmed().isEmpty() ? QStringLiteral("main") : spaceArgument.trimmed();
  pipeline->NotRun = pipeline->Settings.AutoNoteEnabled ? AutosaveNoteResult::Skipped : AutosaveNoteResult::Off;
  pipeline->Done = std::move(done);

  if (pipeline->Workspace.isEmpty() || !UserMessages::WorkspaceLooksInitialized(pipeline->Workspace)) {
    log_.WriteMessage("autosave", "Workspace is not initialized or no longer exists.",
                      Utf8(pipeline->Workspace), Utf8(pipeline->Space));
    Finish(pipeline, {AutosaveSaveResult::Failed, pipeline->NotRun, std::nullopt, std::nullopt, started});
    return;
  }

  pipeline->Progress = new ProgressWindow(UserMessages::GetOwnerWindow(control));
  ProgressWindow* progress = pipeline->Progress;
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Autosaving..."));
  // The dialog shows what runs but leaves the keyboard where the user is typing.
  UnattendedShow::Show(progress);

  pipeline->Before = GetLatestSnapshotId(pipeline->Workspace, pipeline->Space);
  progress->TitleText()->setText(QStringLiteral("Autosaving..."));
  progress->AppendOutput(StepLine(QStringLiteral("autosave")));
  RunStep(pipeline, BuildAutosaveCommand(pipeline->Workspace, pipeline->Space, pipeline->Settings.ScanMode),
          &WorkspaceAutosaveAction::AfterSave);
}

void WorkspaceAutosaveAction::RunStep(
    const std::shared_ptr<Pipeline>& pipeline, const CommandLine& command,
    void (WorkspaceAutosaveAction::*next)(const std::shared_ptr<Pipeline>&, const CommandResult&)) {
  pipeline->Command = command;
  // The step before may still be reporting its end: it goes once that is through.
  if (pipeline->Run) pipeline->Run.release()->deleteLater();
  pipeline->Run = commands_.Prepare(command);
  CommandRun* run = pipeline->Run.get();
  if (pipeline->Progress) {
    QObject::connect(pipeline->Progress, &ProgressWindow::CancelRequested, run, &CommandRun::Cancel);
  }
  QObject::connect(run, &CommandRun::OutputReady, run, [progress = pipeline->Progress](const CommandOutput& output) {
    if (progress) ProgressWindowFeed::Append(*progress, output, CommandReadMode::Line);
  });
  // The view that ran the autosave has gone with its runner: nobody waits for an outcome.
  QObject::connect(run, &CommandRun::Abandoned, run, [pipeline] {
    pipeline->Done = nullptr;
    if (pipeline->Run) pipeline->Run.release()->deleteLater();
  });
  QObject::connect(run, &CommandRun::Finished, run, [this, pipeline, next](const CommandResult& result) {
    try {
      if (result.Error) std::rethrow_exception(result.Error);
      (this->*next)(pipeline, result);
      return;
    } catch (const CommandStartError&) {
      log_.WriteException(pipeline->Operation, "Failed to start autosave command.", Utf8(pipeline->Workspace),
                          Utf8(pipeline->Space), std::current_exception(), &*pipeline->Command);
    } catch (...) {
      log_.WriteException(pipeline->Operation, "Autosave failed with an exception.", Utf8(pipeline->Workspace),
                          Utf8(pipeline->Space), std::current_exception(), &*pipeline->Command);
    }
    // A failed note leaves the save that was made.
    if (pipeline->Operation == "autonote") {
      Finish(pipeline, {AutosaveSaveResult::Saved, AutosaveNoteResult::Failed, pipeline->Before,
                        pipeline->After, QDateTime::currentDateTime()});
    } else {
      Finish(pipeline, {AutosaveSaveResult::Failed, pipeline->NotRun, pipeline->Before, pipeline->Before,
                        QDateTime::currentDateTime()});
    }
  });
  run->Start();
}

void WorkspaceAutosaveAction::AfterSave(const std::shared_ptr<Pipeline>& pipeline, const CommandResult& saved) {
  const auto logResult = [&](const char* reason) {
    log_.WriteCommandResult(pipeline->Operation, reason, Utf8(pipeline->Workspace), Utf8(pipeline->Space),
                            *pipeline->Command, saved);
  };
  const std::optional<QString>& before = pipeline->Before;
  if (saved.WasCancelled) {
    logResult("Autosave was canceled.");
    return Finish(pipeline, {AutosaveSaveResult::Cancelled, pipeline->NotRun, before, before,
                             QDateTime::currentDateTime()});
  }
  if (saved.ExitCode.value_or(-1) != 0) {
    logResult("Save failed.");
    return Finish(pipeline, {AutosaveSaveResult::Failed, pipeline->NotRun, before, before,
                             QDateTime::currentDateTime()});
  }
  pipeline->SavedAt = QDateTime::currentDateTime();
  pipeline->After = GetLatestSnapshotId(pipeline->Workspace, pipeline->Space);
  const std::optional<QString>& after = pipeline->After;
  if (after == before) {
    return Finish(pipeline, {AutosaveSaveResult::NoChanges, pipeline->NotRun, before, after, pipeline->SavedAt});
  }
  if (!pipeline->Settings.AutoNoteEnabled) {
    return Finish(pipeline, {AutosaveSaveResult::Saved, AutosaveNoteResult::Off, before, after, pipeline->SavedAt});
  }
  if (!before || !after) {
    return Finish(pipeline, {AutosaveSaveResult::Saved, AutosaveNoteResult::Skipped, before, after,
                             pipeline->SavedAt});
  }
  if (pipeline->Progress) {
    pipeline->Progress->TitleText()->setText(QStringLiteral("Writing note..."));
    pipeline->Progress->AppendOutput(StepLine(QStringLiteral("autonote")));
  }
  pipeline->Operation = "autonote";
  RunStep(pipeline,
          BuildAutonoteCommand(pipeline->Workspace, pipeline->Space, *after, *before, pipeline->Settings.Detail),
          &WorkspaceAutosaveAction::AfterNote);
}

void WorkspaceAutosaveAction::AfterNote(const std::shared_ptr<Pipeline>& pipeline, const CommandResult& noted) {
  const QDateTime notedAt = QDateTime::currentDateTime();
  AutosaveNoteResult note = AutosaveNoteResult::Noted;
  if (noted.WasCancelled) {
    log_.WriteCommandResult(pipeline->Operation, "Autonote was canceled.", Utf8(pipeline->Workspace),
                            Utf8(pipeline->Space), *pipeline->Command, noted);
    note = AutosaveNoteResult::Cancelled;
  } else if (noted.ExitCode.value_or(-1) != 0) {
    log_.WriteCommandResult(pipeline->Operation, "Note failed.", Utf8(pipeline->Workspace),
                            Utf8(pipeline->Space), *pipeline->Command, noted);
    note = AutosaveNoteResult::Failed;
  }
  Finish(pipeline, {AutosaveSaveResult::Saved, note, pipeline->Before, pipeline->After, notedAt});
}

void WorkspaceAutosaveAction::Finish(const std::shared_ptr<Pipeline>& pipeline,
                                     const WorkspaceAutosavePipelineResult& result) {
  // Nothing of this autosave outlives its outcome: whatever happened, the dialog goes.
  if (pipeline->Progress) {
    QObject::disconnect(pipeline->Progress, &ProgressWindow::CancelRequested, nullptr, nullptr);
    pipeline->Progress->FinishAndClose();
  }
  if (pipeline->Run) pipeline->Run.release()->deleteLater();
  const AutosaveDone done = std::move(pipeline->Done);
  if (done) done(result);
}

CommandLine WorkspaceAutosaveAction::BuildAutosaveCommand(const QString& workspace,
                                                          const QString& space,
                                                          const std::string& scanMode) {
  CommandLine command;
  command.FileName = QStringLiteral("kovra");
  command.ArgumentList = {QStringLiteral("autosave"), QStringLiteral("-m"), QStringLiteral("Auto save")};
  if (AutosaveGuiSettings::NormalizeScanMode(scanMode) == "full") {
    command.ArgumentList << QStringLiteral("--full");
  }
  command.ArgumentList << QStringLiteral("--space") << space;
  command.WorkingDirectory = workspace;
  return command;
}

CommandLine WorkspaceAutosaveAction::BuildAutonoteCommand(const QString& workspace,
                                                          const QString& space,
                                                          const QString& primary,
                                                          const QString& secondary,
                                                          const std::string& detail) {
  CommandLine command;
  command.FileName = QStringLiteral("kovra");
  command.ArgumentList = {QStringLiteral("autonote"), QStringLiteral("--primary"), primary,
                          QStringLiteral("--secondary"), secondary, QStringLiteral("--space"), space,
                          QStringLiteral("--format"),
                          QString::fromStdString(AutosaveGuiSettings::NormalizeDetail(detail)),
                          QStringLiteral("--overwrite")};
  command.WorkingDirectory = workspace;
  return command;
}

std::optional<QString> WorkspaceAutosaveAction::GetLatestSnapshotId(const QString& workspace,
                                                                    const QString& space) const {
  const std::vector<SnapshotListItem> items = index_.ListSnapshots(Utf8(workspace), Utf8(space));
  if (items.empty()) return std::nullopt;
  return QString::fromStdString(items.front().SnapshotId());
}

}  // namespace kovra::gui
