#include "gui/shell/launch/TextDiffCoordinator.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>

#include "gui/kit/dialogs/UserMessages.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"
#include "gui/run/compare/ComparisonScratchFolder.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/shell/launch/ComparisonWindows.h"
#include "gui/run/compare/DiffRowMaterializer.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/run/compare/SnapshotSelectorText.h"
#include "gui/windows/textdiff/TextDiffWindow.h"

namespace kovra::gui {

namespace {
const QString kTextDiffTitle = QStringLiteral("Compare Text");
}  // namespace

void TextDiffCoordinator::CompareSnapshotVsWorkingCopy(QWidget* owner, const QString& workspaceRoot,
                                                       const QString& space, const QString& snapshotId,
                                                       const QString& relativePath, bool isFolder,
                                                       const CompareStatusCallback& status) {
  const QPointer<QWidget> guard(owner);
  const auto report = [&status](const QString& text) {
    if (status) status(text);
  };
  const auto inform = [&](const QString& message, const QString& details, MessageWindowIcon icon) {
    report(QString());
    ComparisonWindowOpener::ShowMessage(guard, kTextDiffTitle, message, details, icon);
  };
  std::unique_ptr<ComparisonScratchFolder> cache;
  try {
    if (isFolder) {
      inform(QStringLiteral("Text diff supports files only."), QString(), MessageWindowIcon::Info);
      return;
    }
    QString refusal;
    const auto target = WorkingCopyCompareTarget::TryCheck(workspaceRoot, space, snapshotId, relativePath, refusal);
    if (!target) {
      inform(refusal, QString(), MessageWindowIcon::Info);
      return;
    }
    const QString cliPath = SnapshotMaterializer::NormalizeRelPathForCli(relativePath);
    cache = std::make_unique<ComparisonScratchFolder>(
        SnapshotMaterializer::CreateLocalAppDataCacheRoot(QStringLiteral("textdiffcache")));
    report(QStringLiteral("Extracting (snapshot -> cache)…"));
    const QString extracted = cache->Path() + QLatin1Char('/') + SnapshotMaterializer::RelPathToOsSubPath(cliPath);
    CommandService commands(kTailCapacity);
    const auto run = SnapshotMaterializer::RunCollecting(
        &commands, target->WorkspaceRoot,
        SnapshotMaterializer::BuildExtractArgList(target->Space, cache->Path(),
                                                  SnapshotSelectorText::NormalizeForCli(target->SnapshotId),
                                                  cliPath, false, false),
        kBufferedItems, {});
    // The owner closed during the extraction: nothing more is shown, and the copy goes.
    if (owner != nullptr && guard.isNull()) return;
    if (run.ExitCode != 0) {
      cache.reset();
      inform(QStringLiteral("extract failed (exit code %1).\n\n").arg(run.ExitCode) +
                 DiffRowMaterializer::TruncateMiddle(run.Output, kMessageOutputLimit),
             DiffRowMaterializer::TruncateMiddle(run.Output, kDetailsOutputLimit), MessageWindowIcon::Error);
      return;
    }
    TextDiffRequest request;
    request.WorkspaceRoot = target->WorkspaceRoot;
    request.Left.FilePath = extracted;
    request.Left.RelativePath = relativePath;
    request.Left.Space = target->Space;
    request.Left.SnapshotId = target->SnapshotId;
    request.Left.IsExtracted = QFileInfo(extracted).isFile();
    request.Right.FilePath = target->WorkingPath;
    request.Right.RelativePath = relativePath;
    request.Right.SizeBytes = ComparisonLaunchPaths::TryGetFileSizeBytes(target->WorkingPath);
    report(QString());
    ShowTextDiffWindow(guard, request, *cache);
  } catch (...) {
    cache.reset();
    inform(UserMessages::ErrorMessageText(std::current_exception()), UserMessages::FullErrorText(std::current_exception()),
           MessageWindowIcon::Error);
  }
}

void TextDiffCoordinator::ShowTextDiffWindow(QWidget* owner, const TextDiffRequest& request,
                                             ComparisonScratchFolder& cache) {
  QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
  auto* window = ComparisonWindows::NewTextDiff(request, ownerWindow);
  window->setAttribute(Qt::WA_DeleteOnClose);
  cache.HandTo(window);
  ComparisonWindowOpener::Show(window, ownerWindow);
}

}  // namespace kovra::gui
