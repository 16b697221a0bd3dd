/*
 * Starts a text comparison in two phases joined by a callback. The first phase runs on the call
 * itself: it refuses what cannot be compared, creates the cache folder and builds the arguments of
 * the extract run. The second phase runs when that process has ended: it judges the exit code,
 * describes both sides in a TextDiffRequest and opens the window. The cache folder is held by a
 * shared pointer captured in the callback, so it outlives the first phase and goes with the last
 * holder unless the window has taken it over.
 */
#include "gui/shell/launch/TextDiffCoordinator.h"

#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <memory>
#include <optional>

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
  // Becomes null once the owner is destroyed. The callback also keeps the raw pointer, used just
  // to tell "no owner was given" from "the owner is gone".
  const QPointer<QWidget> guard(owner);
  const auto report = [status](const QString& text) {
    if (status) status(text);
  };
  // Clears the status text before the message is shown, so "Extracting…" does not stay behind once
  // the launch has ended.
  const auto inform = [guard, report](const QString& message, const QString& details, MessageWindowIcon icon) {
    report(QString());
    ComparisonWindowOpener::ShowMessage(guard, kTextDiffTitle, message, details, icon);
  };
  const auto informFailure = [inform](const std::exception_ptr& failure) {
    inform(UserMessages::ErrorMessageText(failure), UserMessages::FullErrorText(failure), MessageWindowIcon::Error);
  };
  // Shared by the extraction's end: the folder goes unless it was handed to the window.
  std::shared_ptr<ComparisonScratchFolder> cache;
  // Filled by TryCheck below; without a value the launch ends with the refusal text as an
  // information message, before any folder has been created.
  std::optional<WorkingCopyCompareTarget> target;
  QString extracted;
  QStringList args;
  try {
    if (isFolder) {
      inform(QStringLiteral("Text diff supports files only."), QString(), MessageWindowIcon::Info);
      return;
    }
    QString refusal;
    target = WorkingCopyCompareTarget::TryCheck(workspaceRoot, space, snapshotId, relativePath, refusal);
    if (!target) {
      inform(refusal, QString(), MessageWindowIcon::Info);
      return;
    }
    const QString cliPath = SnapshotMaterializer::NormalizeRelPathForCli(relativePath);
    cache = std::make_shared<ComparisonScratchFolder>(
        SnapshotMaterializer::CreateLocalAppDataCacheRoot(QStringLiteral("textdiffcache")));
    report(QStringLiteral("Extracting (snapshot -> cache)…"));
    // The run does not report where it wrote the file: this path is worked out from the cache
    // folder and the relative path, and must match the place the extraction writes to.
    extracted = cache->Path() + QLatin1Char('/') + SnapshotMaterializer::RelPathToOsSubPath(cliPath);
    args = SnapshotMaterializer::BuildExtractArgList(target->Space, cache->Path(),
                                                          SnapshotSelectorText::NormalizeForCli(target->SnapshotId),
                                                          cliPath, false, false);
  } catch (...) {
    informFailure(std::current_exception());
    return;
  }
  // The run is a child of the owner: an owner that closes during the extraction takes it along,
  // nothing more is shown, and the copy goes.
  SnapshotMaterializer::RunCollecting(
      std::make_shared<CommandService>(kTailCapacity), target->WorkspaceRoot, args, kBufferedItems, owner,
      [guard, owner, target = *target, relativePath, extracted, cache, report, inform,
       informFailure](const SnapshotMaterializer::CollectedRun& run) mutable {
        // Both tests are needed: a null guard alone is also what a launch without an owner has,
        // and that one must still show its window.
        if (owner != nullptr && guard.isNull()) return;
        // A path the snapshot lacks is compared as the missing file it would have been.
        if (run.ExitCode != 0 && !SnapshotMaterializer::IsPathNotFound(run.ExitCode, run.Output)) {
          // Gives up this callback's hold on the folder before the message is shown.
          cache.reset();
          inform(QStringLiteral("extract failed (exit code %1).\n\n").arg(run.ExitCode) +
                     DiffRowMaterializer::TruncateMiddle(run.Output, kMessageOutputLimit),
                 DiffRowMaterializer::TruncateMiddle(run.Output, kDetailsOutputLimit), MessageWindowIcon::Error);
          return;
        }
        try {
          TextDiffRequest request;
          request.WorkspaceRoot = target.WorkspaceRoot;
          request.Left.FilePath = extracted;
          request.Left.RelativePath = relativePath;
          request.Left.Space = target.Space;
          request.Left.SnapshotId = target.SnapshotId;
          // False when the snapshot lacks the path: the run then failed with "path not found", and
          // FilePath names a file that was never written.
          request.Left.IsExtracted = QFileInfo(extracted).isFile();
          request.Right.FilePath = target.WorkingPath;
          request.Right.RelativePath = relativePath;
          request.Right.SizeBytes = ComparisonLaunchPaths::TryGetFileSizeBytes(target.WorkingPath);
          report(QString());
          // Passes the folder by reference; the callback still holds it, so a throw before the
          // hand-over ends in the catch below, which drops it.
          ShowTextDiffWindow(guard, request, *cache);
        } catch (...) {
          cache.reset();
          informFailure(std::current_exception());
        }
      });
}

void TextDiffCoordinator::ShowTextDiffWindow(QWidget* owner, const TextDiffRequest& request,
                                             ComparisonScratchFolder& cache) {
  // The owner may be a widget deep inside a window; the new window is attached to its top-level
  // window.
  QWidget* ownerWindow = owner != nullptr ? owner->window() : nullptr;
  auto* window = ComparisonWindows::NewTextDiff(request, ownerWindow);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // Comes after the window has been built: if NewTextDiff throws, the folder still belongs to the
  // caller.
  cache.HandTo(window);
  ComparisonWindowOpener::Show(window, ownerWindow);
}

}  // namespace kovra::gui
