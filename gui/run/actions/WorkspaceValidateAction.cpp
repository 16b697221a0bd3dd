#include "gui/run/actions/WorkspaceValidateAction.h"

#include <QSet>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/WorkspaceRelativePath.h"

namespace kovra::gui {

void WorkspaceValidateAction::TryValidate(QWidget* owner, const QString& workspace,
                                          const QString& space, const QString& relativePath,
                                          bool isDirectory, const QString& selector, ActionDone done) {
  return TryValidateMany(owner, workspace, space, {{relativePath, isDirectory}}, selector, std::move(done));
}

void WorkspaceValidateAction::TryValidateMany(QWidget* control, const QString& workspace,
                                              const QString& space,
                                              const std::vector<ValidateItem>& items,
                                              const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (items.empty()) return ReportDone(done, false);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  const QString snapshot = selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed();
  std::vector<ValidateItem> normalized;
  try {
    normalized = NormalizeAndValidateItems(items);
  } catch (const ArgumentError& error) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("The selected path is invalid."),
                     QString::fromUtf8(error.what()), MessageWindowIcon::Error);
    return ReportDone(done, false);
  }
  WorkspaceCommandRun run;
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildValidateArgList(space, snapshot, normalized);
  run.ProgressTitle = QStringLiteral("Validating...");
  run.CanceledTitle = QStringLiteral("Validate canceled");
  run.FailedStatusTitle = QStringLiteral("Validate failed");
  run.FailedTitle = QStringLiteral("Validate failed");
  run.FailedMessage = [](int code) {
    return QStringLiteral("'kovra validate' returned exit code %1.").arg(code);
  };
  run.SuccessTitle = QStringLiteral("Validate completed");
  run.SuccessMessage = QStringLiteral("Validation finished successfully.");
  run.ErrorStatusTitle = QStringLiteral("Validate error");
  run.ErrorTitle = QStringLiteral("Validate error");
  run.ErrorMessage = QStringLiteral("An unexpected error occurred while validating.");
  run.SuccessTailLines = 120;
  run.SuccessTailChars = 24000;
  WorkspaceCommandRunner::Start(run, std::move(done));
}

std::vector<WorkspaceValidateAction::ValidateItem> WorkspaceValidateAction::NormalizeAndValidateItems(
    const std::vector<ValidateItem>& items) {
  std::vector<ValidateItem> result;
  QSet<QString> keys;
  for (const ValidateItem& item : items) {
    if (item.RelativePath.trimmed().isEmpty()) return {{QString(), true}};
  }
  for (const ValidateItem& item : items) {
    QString cleaned = WorkspaceRelativePath::Clean(item.RelativePath);
    while (cleaned.endsWith(QLatin1Char('/'))) cleaned.chop(1);
    const QString key = WorkspaceRelativePath::Key(cleaned, item.IsDirectory);
    if (keys.contains(key)) continue;
    keys.insert(key);
    result.push_back({cleaned, item.IsDirectory});
  }
  return result;
}

QStringList WorkspaceValidateAction::BuildValidateArgList(const QString& space, const QString& selector,
                                                          const std::vector<ValidateItem>& items) {
  QStringList args{QStringLiteral("validate")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  args << (selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed());
  if (items.size() == 1 && items.front().RelativePath.trimmed().isEmpty()) return args;
  for (const ValidateItem& item : items) {
    args << (item.IsDirectory ? QStringLiteral("--dir") : QStringLiteral("--path")) << item.RelativePath;
  }
  return args;
}

}  // namespace kovra::gui
