#include "gui/run/actions/WorkspaceExtractOutputAction.h"

#include <QSet>
#include <QWidget>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/DesktopOpener.h"
#include "gui/run/actions/WorkspaceRelativePath.h"

namespace kovra::gui {

namespace {

// Runs the extraction with the frame and opens the output folder after a success.
void RunExtract(CommandService& commands, QWidget* owner, const QString& workspace,
                const QString& output, const QStringList& arguments, bool warnWhenNotOpened, ActionDone done) {
  WorkspaceCommandRun run;
  run.Commands = &commands;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = arguments;
  run.OutputFolder = output;
  run.ProgressTitle = QStringLiteral("Extracting...");
  run.CanceledTitle = QStringLiteral("Extract canceled");
  run.FailedStatusTitle = QStringLiteral("Extract failed");
  run.FailedTitle = QStringLiteral("Extract failed");
  run.FailedMessage = [](int code) { return QStringLiteral("'kovra extract' returned exit code %1.").arg(code); };
  run.SuccessTitle = QStringLiteral("Extract completed");
  run.SuccessMessage = QStringLiteral("Extract finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Extract error");
  run.ErrorTitle = QStringLiteral("Extract error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while extracting the snapshot.");
  run.SuccessTailLines = 120;
  run.SuccessTailChars = 24000;
  run.OnSuccess = [output, warnWhenNotOpened] {
    const QString failure = DesktopOpener::TryOpen(output);
    SuccessNote note;
    note.Text = QStringLiteral("Opened folder: ") + (failure.isEmpty() ? QStringLiteral("yes") : QStringLiteral("no")) +
                QLatin1Char('\n') + (failure.isEmpty() ? QString() : failure + QLatin1Char('\n'));
    note.Icon = failure.isEmpty() || !warnWhenNotOpened ? MessageWindowIcon::Info : MessageWindowIcon::Warning;
    return note;
  };
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QString SelectorOrNewest(const QString& selector) {
  return selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed();
}

}  // namespace

void WorkspaceExtractOutputAction::TryExtract(QWidget* control, const QString& workspace,
                                              const QString& space, const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const std::optional<QString> output =
      OutputFolderChoice::Choose(owner, control ? control->window() : owner, workspace, picker_);
  if (!output) return ReportDone(done, false);
  return RunExtract(commands_, owner, workspace, *output,
                    BuildExtractArgList(space, *output, selector), false, std::move(done));
}

QStringList WorkspaceExtractOutputAction::BuildExtractArgList(const QString& space,
                                                              const QString& outputFolder,
                                                              const QString& selector) {
  QStringList args{QStringLiteral("extract")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  return args << QStringLiteral("--output") << outputFolder << SelectorOrNewest(selector);
}

void WorkspaceOpenExtractedSnapshotItemAction::TryExtractAndOpen(QWidget* owner, const QString& workspace,
                                                                 const QString& space,
                                                                 const QString& selector,
                                                                 const QString& relativePath,
                                                                 bool isDirectory, ActionDone done) {
  return TryExtractAndOpenMany(owner, workspace, space, selector, {{relativePath, isDirectory}}, std::move(done));
}

void WorkspaceOpenExtractedSnapshotItemAction::TryExtractAndOpenMany(
    QWidget* control, const QString& workspacePath, const QString& spaceName,
    const QString& selector, const std::vector<ExtractItem>& items, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (items.empty()) return ReportDone(done, false);
  const QString workspace = workspacePath.trimmed();
  const QString space = spaceName.trimmed();
  const QString snapshot = selector.trimmed();
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  if (space.isEmpty() || snapshot.isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("Snapshot not selected"), QStringLiteral("Select a snapshot first."),
                     QStringLiteral("Space and selector are required."), MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  const auto [normalized, whole] = NormalizeAndDedup(items);
  if (normalized.empty() && !whole) {
    // Every item was refused: extracting the whole snapshot instead is not what was asked for.
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("The selected path is invalid."),
                     QStringLiteral("None of the selected paths can be extracted."), MessageWindowIcon::Error);
    return ReportDone(done, false);
  }
  const std::optional<QString> output =
      OutputFolderChoice::Choose(owner, control ? control->window() : owner, workspace, picker_);
  if (!output) return ReportDone(done, false);
  return RunExtract(commands_, owner, workspace, *output,
                    BuildExtractArgList(space, *output, snapshot, normalized, whole), true, std::move(done));
}

std::pair<std::vector<WorkspaceOpenExtractedSnapshotItemAction::ExtractItem>, bool>
WorkspaceOpenExtractedSnapshotItemAction::NormalizeAndDedup(const std::vector<ExtractItem>& items) {
  for (const ExtractItem& item : items) {
    if (item.RelativePath.trimmed().isEmpty()) return {{}, true};
  }
  std::vector<ExtractItem> result;
  QSet<QString> keys;
  for (const ExtractItem& item : items) {
    QString path = item.RelativePath.trimmed();
    while (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    try {
      path = WorkspaceRelativePath::Clean(path);
    } catch (const std::exception&) {
      continue;  // dropped: it could leave the output folder
    }
    if (item.IsDirectory && !path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    const QString key = WorkspaceRelativePath::Key(path, item.IsDirectory);
    if (keys.contains(key)) continue;
    keys.insert(key);
    result.push_back({path, item.IsDirectory});
  }
  return {result, false};
}

QStringList WorkspaceOpenExtractedSnapshotItemAction::BuildExtractArgList(
    const QString& space, const QString& outputFolder, const QString& selector,
    const std::vector<ExtractItem>& items, bool wholeSnapshot) {
  QStringList args{QStringLiteral("extract"), QStringLiteral("--space"), space.trimmed(),
                   QStringLiteral("--output"), outputFolder, SelectorOrNewest(selector)};
  if (wholeSnapshot) return args;
  for (const ExtractItem& item : items) {
    args << (item.IsDirectory ? QStringLiteral("--dir") : QStringLiteral("--file")) << item.RelativePath;
  }
  return args;
}

}  // namespace kovra::gui
