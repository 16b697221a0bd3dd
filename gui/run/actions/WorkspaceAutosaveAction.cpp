#include "gui/run/actions/WorkspaceAutosaveAction.h"

#include <QLabel>
#include <QPointer>
#include <functional>
#include <memory>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandStartError.h"
#include "gui/kit/dialogs/ProgressWindow.h"

namespace kovra::gui {

namespace {

std::string Utf8(const QString& text) { return text.toStdString(); }

QString StepLine(const QString& step) {
  return QStringLiteral("=== ") + step + QStringLiteral(" ===");
}

}  // namespace

WorkspaceAutosavePipelineResult WorkspaceAutosaveAction::TryAutosave(
    QWidget* control, const QString& workspaceArgument, const QString& spaceArgument,
    const AutosaveGuiSettings* settingsArgument) {
  const QDateTime started = QDateTime::currentDateTime();
  const AutosaveGuiSettings settings =
      (settingsArgument ? *settingsArgument : AutosaveGuiSettings::CreateDefault()).CloneNormalized();
  const QString workspace = workspaceArgument.trimmed();
  const QString space =
      spaceArgument.trimmed().isEmpty() ? QStringLiteral("main") : spaceArgument.trimmed();
  const AutosaveNoteResult notRun =
      settings.AutoNoteEnabled ? AutosaveNoteResult::Skipped : AutosaveNoteResult::Off;

  if (workspace.isEmpty() || !UserMessages::WorkspaceLooksInitialized(workspace)) {
    log_.WriteMessage("autosave", "Workspace is not initialized or no longer exists.",
                      Utf8(workspace), Utf8(space));
    return {AutosaveSaveResult::Failed, notRun, std::nullopt, std::nullopt, started};
  }

  std::stop_source cancel;
  QPointer<ProgressWindow> progress = new ProgressWindow(UserMessages::GetOwnerWindow(control));
  progress->setAttribute(Qt::WA_DeleteOnClose);
  progress->setWindowTitle(QStringLiteral("Autosaving..."));
  QObject::connect(progress, &ProgressWindow::CancelRequested, progress,
                   [&cancel] { cancel.request_stop(); });
  // Nothing of this run outlives the call: whatever happened, the dialog goes.
  const std::unique_ptr<void, std::function<void(void*)>> closeDialog(
      &cancel, [&progress](void*) {
        if (!progress) return;
        QObject::disconnect(progress, &ProgressWindow::CancelRequested, nullptr, nullptr);
        progress->CompleteSuccessAndClose();
      });
  progress->show();

  const std::optional<QString> before = GetLatestSnapshotId(workspace, space);
  std::optional<CommandLine> command;
  std::string operation = "autosave";
  const auto logResult = [&](const char* reason, const CommandResult& result) {
    log_.WriteCommandResult(operation, reason, Utf8(workspace), Utf8(space), *command, result);
  };
  try {
    if (progress) {
      progress->TitleText()->setText(QStringLiteral("Autosaving..."));
      progress->AppendOutput(StepLine(QStringLiteral("autosave")));
    }
    command = BuildAutosaveCommand(workspace, space, settings.ScanMode);
    const CommandResult saved = RunCommand(progress, *command, cancel.get_token());
    if (saved.WasCancelled) {
      logResult("Autosave was canceled.", saved);
      return {AutosaveSaveResult::Cancelled, notRun, before, before, QDateTime::currentDateTime()};
    }
    if (saved.ExitCode.value_or(-1) != 0) {
      logResult("Save failed.", saved);
      return {AutosaveSaveResult::Failed, notRun, before, before, QDateTime::currentDateTime()};
    }
    const QDateTime savedAt = QDateTime::currentDateTime();
    const std::optional<QString> after = GetLatestSnapshotId(workspace, space);
    if (after == before) return {AutosaveSaveResult::NoChanges, notRun, before, after, savedAt};
    if (!settings.AutoNoteEnabled) {
      return {AutosaveSaveResult::Saved, AutosaveNoteResult::Off, before, after, savedAt};
    }
    if (!before || !after) {
      return {AutosaveSaveResult::Saved, AutosaveNoteResult::Skipped, before, after, savedAt};
    }

    if (progress) {
      progress->TitleText()->setText(QStringLiteral("Writing note..."));
      progress->AppendOutput(StepLine(QStringLiteral("autonote")));
    }
    operation = "autonote";
    command = BuildAutonoteCommand(workspace, space, *after, *before, settings.Detail);
    const CommandResult noted = RunCommand(progress, *command, cancel.get_token());
    const QDateTime notedAt = QDateTime::currentDateTime();
    if (noted.WasCancelled) {
      logResult("Autonote was canceled.", noted);
      return {AutosaveSaveResult::Saved, AutosaveNoteResult::Cancelled, before, after, notedAt};
    }
    if (noted.ExitCode.value_or(-1) != 0) {
      logResult("Note failed.", noted);
      return {AutosaveSaveResult::Saved, AutosaveNoteResult::Failed, before, after, notedAt};
    }
    return {AutosaveSaveResult::Saved, AutosaveNoteResult::Noted, before, after, notedAt};
  } catch (const CommandStartError&) {
    log_.WriteException(operation, "Failed to start autosave command.", Utf8(workspace),
                        Utf8(space), std::current_exception(), command ? &*command : nullptr);
  } catch (...) {
    log_.WriteException(operation, "Autosave failed with an exception.", Utf8(workspace),
                        Utf8(space), std::current_exception(), command ? &*command : nullptr);
  }
  return {AutosaveSaveResult::Failed, notRun, before, before, QDateTime::currentDateTime()};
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

CommandResult WorkspaceAutosaveAction::RunCommand(ProgressWindow* progressWindow,
                                                  const CommandLine& command,
                                                  std::stop_token stop) {
  const QPointer<ProgressWindow> progress = progressWindow;
  return commands_.Run(
      command,
      [progress](const CommandOutput& output) {
        if (progress && !output.Text.isEmpty()) progress->AppendOutput(output.Text);
      },
      stop);
}

}  // namespace kovra::gui
