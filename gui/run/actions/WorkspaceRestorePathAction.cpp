#include "gui/run/actions/WorkspaceRestorePathAction.h"

#include <QSet>

#include "core/common/KovraErrors.h"
#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/actions/WorkspaceCommandRunner.h"
#include "gui/run/actions/RestoreRunTexts.h"
#include "gui/run/actions/WorkspaceRelativePath.h"

namespace kovra::gui {

void WorkspaceRestorePathAction::TryRestorePaths(QWidget* control, const QString& workspace,
                                                 const QString& space,
                                                 const std::vector<RestorePath>& items,
                                                 const QString& selector, ActionDone done) {
  QWidget* owner = UserMessages::GetOwnerWindow(control);
  if (!UserMessages::EnsureWorkspaceReady(owner, workspace)) return ReportDone(done, false);
  if (items.empty()) {
    UserMessages::Inform(owner, QStringLiteral("Nothing selected"), QStringLiteral("Select a file or folder to restore."),
                     QStringLiteral("Tip: Right-click an item in the Files tab."), MessageWindowIcon::Info);
    return ReportDone(done, false);
  }
  const QString snapshot = selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed();
  std::vector<RestorePath> normalized;
  try {
    normalized = NormalizeAndValidatePaths(items);
  } catch (const ArgumentError& error) {
    UserMessages::Inform(owner, QStringLiteral("Invalid selection"), QStringLiteral("The selected path is invalid."),
                     QString::fromUtf8(error.what()), MessageWindowIcon::Error);
    return ReportDone(done, false);
  }
  MessageWindowOptions confirm;
  confirm.Title = QStringLiteral("Confirm restore");
  confirm.Message = QStringLiteral(
      "This will restore the selected items into the working folder.\nExisting files may be "
      "overwritten.\nDo you want to continue?");
  confirm.Details = BuildConfirmDetails(workspace, space, snapshot, normalized);
  confirm.Buttons = MessageWindowButtons::YesNo;
  confirm.Icon = MessageWindowIcon::Warning;
  confirm.DefaultResult = MessageWindowResult::No;
  confirm.CancelResult = MessageWindowResult::No;
  if (UserMessages::ShowMessage(owner, confirm) != MessageWindowResult::Yes) return ReportDone(done, false);

  WorkspaceCommandRun run = RestoreRunTexts(QStringLiteral("Restoring selected items."));
  run.Commands = &commands_;
  run.Owner = owner;
  run.WorkspacePath = workspace;
  run.Arguments = BuildRestoreArgList(space, snapshot, normalized);
  WorkspaceCommandRunner::Start(run, std::move(done));
}

std::vector<WorkspaceRestorePathAction::RestorePath> WorkspaceRestorePathAction::NormalizeAndValidatePaths(
    const std::vector<RestorePath>& items) {
  std::vector<RestorePath> result;
  QSet<QString> keys;
  for (const RestorePath& item : items) {
    if (item.RelativePath.trimmed().isEmpty()) throw ArgumentError("Empty path.", "items");
    const QString cleaned = WorkspaceRelativePath::Clean(item.RelativePath);
    const QString key = WorkspaceRelativePath::Key(cleaned, item.IsDirectory);
    if (keys.contains(key)) continue;
    keys.insert(key);
    result.push_back({cleaned, item.IsDirectory});
  }
  return result;
}

QString WorkspaceRestorePathAction::BuildConfirmDetails(const QString& workspace, const QString& space,
                                                        const QString& selector,
                                                        const std::vector<RestorePath>& items) {
  QString text = QStringLiteral("Working folder:\n") + workspace + QStringLiteral("\n\nSpace:\n") +
                 (space.trimmed().isEmpty() ? QStringLiteral("(auto)") : space) +
                 QStringLiteral("\n\nSnapshot selector:\n") + selector +
                 QStringLiteral("\n\nItems to restore:\n");
  constexpr std::size_t kShown = 40;
  for (std::size_t i = 0; i < items.size() && i < kShown; ++i) {
    const bool addSlash = items[i].IsDirectory && !items[i].RelativePath.endsWith(QLatin1Char('/'));
    text += QStringLiteral("- ") + items[i].RelativePath + (addSlash ? QStringLiteral("/") : QString()) +
            QLatin1Char('\n');
  }
  if (items.size() > kShown) text += QStringLiteral("... and %1 more\n").arg(items.size() - kShown);
  return text + QStringLiteral("\nTip: Save current state before restore, if needed.");
}

QStringList WorkspaceRestorePathAction::BuildRestoreArgList(const QString& space, const QString& selector,
                                                            const std::vector<RestorePath>& items) {
  QStringList args{QStringLiteral("restore")};
  if (!space.trimmed().isEmpty()) args << QStringLiteral("--space") << space.trimmed();
  args << (selector.trimmed().isEmpty() ? QStringLiteral("@0") : selector.trimmed());
  for (const RestorePath& item : items) {
    QString path = item.RelativePath;
    if (item.IsDirectory) {
      if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    } else {
      while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    }
    args << QStringLiteral("--path") << path;
  }
  return args;
}

}  // namespace kovra::gui
