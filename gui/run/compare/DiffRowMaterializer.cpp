/*
 * Turns one diff row into local paths for its two sides, then packs those paths into the request a
 * window is opened with. A working-folder side is answered before MaterializeSide returns. A
 * snapshot side runs through nested callbacks: the folder attempt starts inside the callback of
 * the file attempt, and both outcomes together decide between a copy, a missing file and a
 * failure. The request builders need both sides finished, since they read sizes and folder flags
 * from disk at that moment. Nothing is kept between calls, so the callbacks carry copies of what
 * they need.
 */
#include "gui/run/compare/DiffRowMaterializer.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

#include "core/common/KovraErrors.h"
#include "gui/run/commands/CommandService.h"
#include "gui/run/compare/ComparisonLaunchPaths.h"

namespace kovra::gui {

namespace {

constexpr int kExtractTailCapacity = 4000;
constexpr int kExtractBufferedItems = 10000;
constexpr int kFailureOutputLimit = 12000;

[[noreturn]] void Fail(const QString& message) { throw InvalidOperationError(message.toStdString()); }

bool IsBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// An extraction that ran and found nothing at the path: one that refused it as not found, or
// one that ended well and wrote nothing (which `finish` tells by what exists).
bool FoundNothing(const SnapshotMaterializer::CollectedRun& run) {
  // Exit code 0 can count as "nothing there" because the caller asks only after looking for the
  // copy at the target and not accepting what it saw.
  return run.ExitCode == 0 || SnapshotMaterializer::IsPathNotFound(run.ExitCode, run.Output);
}

template <class Side>
Side FromMaterialized(const DiffRowMaterializer::MaterializedSide& side, const QString& relativePath) {
  Side out;
  out.FilePath = side.Path;
  out.RelativePath = relativePath;
  // A missing file or a folder leaves the size empty rather than zero, so an absent side stays
  // distinct from an empty file.
  out.SizeBytes = ComparisonLaunchPaths::TryGetFileSizeBytes(side.Path, side.IsDirectory);
  return out;
}

template <class Side>
Side SnapshotSide(const DiffRowMaterializer::MaterializedSide& side, const DiffLaunchSide& launch,
                  const QString& relativePath) {
  Side out = FromMaterialized<Side>(side, relativePath);
  // Only a snapshot side gets a space, an id and the extracted mark; a working-folder side keeps
  // the defaults of its type.
  if (launch.IsSnapshot()) {
    out.Space = launch.Space.value_or(QString());
    out.SnapshotId = launch.SnapshotSelector.value_or(QString());
    out.IsExtracted = true;
  }
  return out;
}

template <class Side>
Side BaselineSide(const QString& workspaceRoot, const QString& relativePath) {
  const QString path = DiffRowMaterializer::ResolveWorkspacePathOrThrow(workspaceRoot, relativePath);
  // The path need not exist: isDir is then false and the size stays empty, which describes a
  // missing file.
  return FromMaterialized<Side>({path, QFileInfo(path).isDir()}, relativePath);
}

}  // namespace

QString DiffRowMaterializer::ResolveEffectiveRelativePath(const QString& rowPath, const std::optional<QString>& prefix) {
  const QString path = SnapshotMaterializer::NormalizeRelPathForCli(rowPath);
  const QString base = SnapshotMaterializer::TrimTrailingSlashes(
      SnapshotMaterializer::NormalizeRelPathForCli(prefix.value_or(QString())));
  // The slash is part of the comparison, so a prefix matches whole segments only. With prefix
  // "/src/" the base is "src": "src/a.txt" stays as it is, "a.txt" becomes "src/a.txt", and
  // "srcold/a.txt" becomes "src/srcold/a.txt".
  if (base.trimmed().isEmpty() || path == base || path.startsWith(base + QLatin1Char('/'))) return path;
  return base + QLatin1Char('/') + path;
}

void DiffRowMaterializer::MaterializeSide(const QString& workspaceRoot, const DiffLaunchSide& side,
                                          const QString& relativePath, bool missingAllowed,
                                          const QString& outputFolder, QObject* context, SideDone done) {
  QString target;
  try {
    // Only the path resolution sits in the try block. If `done` were called in there too, an
    // exception thrown by it would be caught below and `done` would run a second time.
    if (!side.IsSnapshot()) target = ResolveWorkspacePathOrThrow(workspaceRoot, relativePath);
  } catch (...) {
    done(std::current_exception(), {});
    return;
  }
  if (!side.IsSnapshot()) {
    done(nullptr, {target, QFileInfo(target).isDir()});
    return;
  }
  try {
    // Both values are dereferenced further down, so this check must come before the copies of them
    // are taken.
    if (IsBlank(side.Space) || IsBlank(side.SnapshotSelector)) Fail(QStringLiteral("Snapshot compare target is incomplete."));
    if (!QDir().mkpath(outputFolder)) {
      Fail(QStringLiteral("The folder '%1' for the extracted copy could not be created.").arg(outputFolder));
    }
    // Dot segments are dropped, never resolved: the copy stays inside the output folder whatever
    // the listed path says.
    const QString subPath = SnapshotMaterializer::RelPathToOsSubPath(relativePath);
    // A path with no usable segments, such as "/" or "..", maps to the output folder itself.
    target = subPath.isEmpty() ? outputFolder : outputFolder + QLatin1Char('/') + subPath;
  } catch (...) {
    done(std::current_exception(), {});
    return;
  }
  // Both ways to a usable or missing side pass through here, so the link test cannot be bypassed.
  // It looks at the target itself, whereas isDir and exists follow a link and would describe what
  // it points to.
  const auto finish = [target, relativePath, done](bool isDirectory) {
    if (QFileInfo(target).isSymLink()) {
      done(std::make_exception_ptr(InvalidOperationError(
               QStringLiteral("The snapshot holds a symbolic link at '%1'; only files and folders can be compared.")
                   .arg(relativePath)
                   .toStdString())),
           {});
      return;
    }
    done(nullptr, {target, isDirectory});
  };

  // Copied because the callbacks run after this method has returned, when the caller's `side` may
  // be gone.
  const QString space = *side.Space;
  const QString selector = *side.SnapshotSelector;
  // `extract --file` on a folder is refused as not found, so only a copy that exists ends the
  // search; a path both attempts ran for without finding it is absent from the snapshot and
  // shows as a missing file.
  TryExtract(workspaceRoot, space, selector, outputFolder, relativePath, false, context,
             [=](const SnapshotMaterializer::CollectedRun& asFile) {
    // Both conditions matter: a failed run may have left part of a copy behind, and a run that
    // ended well may have written nothing.
    if (asFile.ExitCode == 0 && QFileInfo(target).exists()) {
      finish(QFileInfo(target).isDir());
      return;
    }
    TryExtract(workspaceRoot, space, selector, outputFolder, relativePath, true, context,
               [=](const SnapshotMaterializer::CollectedRun& asFolder) {
      if (asFolder.ExitCode == 0 && QFileInfo(target).isDir()) {
        finish(true);
        return;
      }
      // A link whose target is missing does not count as existing, so it gets this far after a
      // successful run and is then refused in `finish`. With `missingAllowed`, even a run that
      // could not start (exit code -1) ends as a missing file.
      if (FoundNothing(asFile) || FoundNothing(asFolder) || missingAllowed) {
        finish(false);
        return;
      }
      done(std::make_exception_ptr(InvalidOperationError(
               (QStringLiteral("Failed to materialize snapshot compare target.\n\nSpace: ") + space +
                QStringLiteral("\nSelector: ") + selector + QStringLiteral("\nPath: ") + relativePath +
                QStringLiteral("\n\n") + TruncateMiddle(asFile.Output + QLatin1Char('\n') + asFolder.Output, kFailureOutputLimit))
                   .toStdString())),
           {});
    });
  });
}

void DiffRowMaterializer::TryExtract(const QString& workspaceRoot, const QString& space, const QString& selector,
                                     const QString& outputFolder, const QString& relativePath, bool isFolder,
                                     QObject* context, SnapshotMaterializer::CollectedDone done) {
  // RunCollecting shares ownership of the new runner, which therefore outlives this call. The last
  // argument, false, keeps a blank folder path as an explicit "--dir /" instead of leaving the
  // path option out.
  SnapshotMaterializer::RunCollecting(
      std::make_shared<CommandService>(kExtractTailCapacity), workspaceRoot,
      SnapshotMaterializer::BuildExtractArgList(space, outputFolder, selector.trimmed(), relativePath, isFolder,
                                                     false),
      kExtractBufferedItems, context, std::move(done));
}

TextDiffRequest DiffRowMaterializer::BuildTextDiffRequest(const DiffResultWindowRequest& result,
                                                          const QString& relativePath, const MaterializedSide& left,
                                                          const MaterializedSide& right) {
  TextDiffRequest request;
  request.WorkspaceRoot = result.WorkspaceRoot;
  request.Left = SnapshotSide<TextDiffSide>(left, result.Left, relativePath);
  request.Right = SnapshotSide<TextDiffSide>(right, result.Right, relativePath);
  // Built from the workspace root even when neither side lies there, so an unusable root throws
  // here after both sides were materialized.
  request.WorkspaceSide = BaselineSide<TextDiffSide>(result.WorkspaceRoot, relativePath);
  request.RightIsSnapshot = result.Right.IsSnapshot();
  return request;
}

CompareExportRequest DiffRowMaterializer::BuildCompareExportRequest(const DiffResultWindowRequest& result,
                                                                    const QString& relativePath, bool isDirectory,
                                                                    const MaterializedSide& left,
                                                                    const MaterializedSide& right) {
  CompareExportRequest request;
  request.WorkspaceRoot = result.WorkspaceRoot;
  request.Left = SnapshotSide<CompareExportSide>(left, result.Left, relativePath);
  request.Right = SnapshotSide<CompareExportSide>(right, result.Right, relativePath);
  request.WorkspaceSide = BaselineSide<CompareExportSide>(result.WorkspaceRoot, relativePath);
  request.IsDirectory = isDirectory;
  request.RightIsSnapshot = result.Right.IsSnapshot();
  return request;
}

QString DiffRowMaterializer::ResolveWorkspacePathOrThrow(const QString& workspaceRoot, const QString& relativePath) {
  const std::optional<QString> path = ComparisonLaunchPaths::TryResolveWorkspacePathSafe(workspaceRoot, relativePath);
  if (!path) Fail(QStringLiteral("Invalid relative path (outside workspace)."));
  return *path;
}

QString DiffRowMaterializer::TruncateMiddle(const QString& text, int max) {
  if (text.size() <= max) return text;
  // With a limit of 12000 a longer text keeps 6000 characters from each end, so the start of the
  // first output and the end of the second survive. The marker line comes on top of the limit.
  const qsizetype keep = std::max(16, max / 2);
  return text.left(keep) + QStringLiteral("\n...(truncated)...\n") + text.right(keep);
}

}  // namespace kovra::gui
