#include "gui/run/actions/WorkspaceSaveAction.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/WorkspaceRelativePath.h"

namespace kovra::gui {

namespace {

WorkspaceCommandRun Texts(bool scoped, bool full) {
  WorkspaceCommandRun run;
  run.ProgressTitle = scoped ? (full ? QStringLiteral("Saving (Scoped, Full scan)...")
                                      : QStringLiteral("Saving (Scoped)..."))
                              : (full ? QStringLiteral("Saving (Full scan)...") : QStringLiteral("Saving..."));
  run.CanceledTitle = scoped ? QStringLiteral("Scoped save canceled") : QStringLiteral("Save canceled");
  run.FailedStatusTitle = scoped ? QStringLiteral("Scoped save failed") : QStringLiteral("Save failed");
  run.FailedTitle = run.FailedStatusTitle;
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra save' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = scoped ? QStringLiteral("Scoped save completed") : QStringLiteral("Save completed");
  run.SuccessMessage = scoped ? QStringLiteral("Scoped save finished successfully.")
                               : QStringLiteral("Save finished successfully.");
  run.ErrorStatusTitle = scoped ? QStringLiteral("Scoped save error") : QStringLiteral("Save error");
  run.ErrorTitle = run.ErrorStatusTitle;
  run.ErrorMessage = scoped
                          ? QStringLiteral("An unexpected error occurred while scoped-saving the workspace.")
                          : QStringLiteral("An unexpected error occurred while saving the workspace.");
  return run;
}

}  // namespace

void WorkspaceSaveAction::TrySave(QWidget* control, const QString& workspace, const QString& space,
                                  bool full, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  WorkspaceCommandRun run = Texts(false, full);
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildSaveArgList(space, full);
  WorkspaceCommandRunner::Start(run, std::move(done));
}

void WorkspaceSaveAction::TrySaveScoped(QWidget* control, const QString& workspace,
                                        const QString& space, const QString& baseSnapshotId,
                                        const std::vector<ScopedPath>& items, bool full, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  if (space.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No space selected"), QStringLiteral("Select a space first."),
                     QStringLiteral("Use the Space dropdown."), MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  if (baseSnapshotId.trimmed().isEmpty()) {
    UserMessages::Inform(owner, QStringLiteral("No base snapshot"), QStringLiteral("Select a base snapshot first."),
                     QStringLiteral("Tip: Right-click a snapshot and choose Scoped Save > Files... / "
                                    "Folders..., or a Full scan variant."),
                     MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  if (items.empty()) {
    UserMessages::Inform(owner, QStringLiteral("Nothing selected"),
                     QStringLiteral("Select files or folders to scoped-save."),
                     QStringLiteral("Tip: Right-click an item in the Files tab and choose Scoped Save > "
                                    "Selected Items..., or use Snapshot -> Scoped Save."),
                     MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  std::vector<ScopedPath> normalized;
  try {
    normalized = NormalizeAndValidateScopedPaths(items);
  } catch (const ArgumentError& error) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("The selected path is invalid."),
                     QString::fromUtf8(error.what()), MessageWindowIcon::Error);
    return ReportDone(done, false);
  }
  std::vector<ScopedPath> missing;
  const QDir root(workspace);
  for (const ScopedPath& item : normalized) {
    const QFileInfo info(root.filePath(item.RelativePath));
    if (item.IsDirectory ? !info.isDir() : !info.isFile()) missing.push_back(item);
  }
  if (!missing.empty()) {
    MessageWindowOptions confirm;
    confirm.Title = QStringLiteral("Confirm scoped save");
    confirm.Message = QStringLiteral(
        "Some selected items do not exist in the working folder.\nThey will be recorded as "
        "deletions in the new snapshot.\nDo you want to continue?");
    confirm.Details = BuildConfirmDetails(workspace, space, baseSnapshotId, normalized, missing);
    confirm.Buttons = MessageWindowButtons::YesNo;
    confirm.Icon = MessageWindowIcon::Warning;
    confirm.DefaultResult = MessageWindowResult::No;
    confirm.CancelResult = MessageWindowResult::No;
    if (UserMessages::ShowMessage(owner, confirm) != MessageWindowResult::Yes) return ReportDone(done, false);
  }
  WorkspaceCommandRun run = Texts(true, full);
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildSaveScopedArgList(space, baseSnapshotId, normalized, full);
  WorkspaceCommandRunner::Start(run, std::move(done));
}

QStringList WorkspaceSaveAction::BuildSaveArgList(const QString& space, bool full) {
  QStringList args{QStringLiteral("save")};
  if (full) args << QStringLiteral("--full");
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  return args;
}

QStringList WorkspaceSaveAction::BuildSaveScopedArgList(const QString& space,
                                                        const QString& baseSnapshotId,
                                                        const std::vector<ScopedPath>& items,
                                                        bool full) {
  QStringList args{QStringLiteral("save")};
  if (full) args << QStringLiteral("--full");
  args << QStringLiteral("--space") << space.trimmed() << QStringLiteral("--base") << baseSnapshotId.trimmed();
  for (const ScopedPath& item : items) {
    args << (item.IsDirectory ? QStringLiteral("--dir") : QStringLiteral("--file")) << item.RelativePath;
  }
  return args;
}

std::vector<WorkspaceSaveAction::ScopedPath> WorkspaceSaveAction::NormalizeAndValidateScopedPaths(
    const std::vector<ScopedPath>& items) {
  std::vector<ScopedPath> result;
  QSet<QString> keys;
  for (const ScopedPath& item : items) {
    QString text = item.RelativePath.trimmed();
    if (text.isEmpty()) throw ArgumentError("Empty path.", "items");
    while (text.size() >= 2 && text.startsWith(QLatin1String("./"))) text.remove(0, 2);
    if (text == QLatin1String(".")) {
      throw ArgumentError("Workspace root is not allowed for scoped save. Use 'Save' instead.", "items");
    }
    const QString cleaned = WorkspaceRelativePath::Clean(item.RelativePath);
    if (cleaned.section(QLatin1Char('/'), 0, 0, QString::SectionSkipEmpty)
            .compare(QLatin1String(".kovra"), Qt::CaseInsensitive) == 0) {
      throw ArgumentError("Path under .kovra is not allowed: " + item.RelativePath.toStdString(),
                          "items");
    }
    const QString key = WorkspaceRelativePath::Key(cleaned, item.IsDirectory);
    if (keys.contains(key)) continue;
    keys.insert(key);
    result.push_back({cleaned, item.IsDirectory});
  }
  return result;
}

QString WorkspaceSaveAction::BuildConfirmDetails(const QString& workspace, const QString& space,
                                                 const QString& baseSnapshotId,
                                                 const std::vector<ScopedPath>& items,
                                                 const std::vector<ScopedPath>& missing) {
  QString text = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace: ") + space +
                 QStringLiteral("\nBase snapshot: ") + baseSnapshotId +
                 QStringLiteral("\n\nSelected: %1\nMissing (will delete): %2\n\n")
                     .arg(items.size())
                     .arg(missing.size());
  constexpr std::size_t kShown = 120;
  for (std::size_t i = 0; i < missing.size() && i < kShown; ++i) {
    text += (missing[i].IsDirectory ? QStringLiteral("DIR ") : QStringLiteral("FILE")) + QLatin1Char(' ') +
            missing[i].RelativePath + QLatin1Char('\n');
  }
  if (missing.size() > kShown) text += QStringLiteral("...(truncated)\n");
  return text;
}

}  // namespace kovra::gui
