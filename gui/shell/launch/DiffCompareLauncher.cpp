#include "gui/shell/launch/DiffCompareLauncher.h"

#include <QDialog>
#include <QPointer>
#include <exception>
#include <memory>

#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/run/compare/ComparisonScratchFolder.h"
#include "gui/shell/launch/ComparisonWindowOpener.h"
#include "gui/run/compare/DiffRowMaterializer.h"
#include "gui/run/compare/SnapshotMaterializer.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/shell/launch/ComparisonWindows.h"

namespace kovra::gui {

void DiffCompareLauncher::Serve(DiffResultWindow& results) {
  // Queued: the launch runs its own event loops, in which the filter may change the rows under
  // the menu that asked for it. The request is copied for the same reason: the window may close
  // while the launch goes on.
  QObject::connect(&results, &DiffResultWindow::CompareRequested, &results,
                   [window = &results](DiffResultSection section, const QString& path, bool textMode) {
                     if (!window->Request()) return;
                     QMetaObject::invokeMethod(
                         window,
                         [window, request = *window->Request(), section, path, textMode] {
                           OpenCore(window, request, section, path, textMode);
                         },
                         Qt::QueuedConnection);
                   });
}

void DiffCompareLauncher::OpenCore(QWidget* owner, const DiffResultWindowRequest& request, DiffResultSection section,
                                   const QString& rowPath, bool textMode) {
  const QPointer<QWidget> guard(owner);
  const QString title = textMode ? QStringLiteral("Compare Text") : QStringLiteral("Compare Export");
  std::unique_ptr<ComparisonScratchFolder> scratch;
  try {
    scratch = std::make_unique<ComparisonScratchFolder>(SnapshotMaterializer::CreateTempSessionRoot(
        QStringLiteral("kovra-gui-diff-compare")));
    const QString path = DiffRowMaterializer::ResolveEffectiveRelativePath(rowPath, request.Model.Prefix);
    const auto left = DiffRowMaterializer::MaterializeSide(request.WorkspaceRoot, request.Left, path,
                                                           section == DiffResultSection::RightOnly,
                                                           scratch->Path() + QStringLiteral("/left"));
    const auto right = DiffRowMaterializer::MaterializeSide(request.WorkspaceRoot, request.Right, path,
                                                            section == DiffResultSection::LeftOnly,
                                                            scratch->Path() + QStringLiteral("/right"));
    if (guard.isNull()) return;
    const bool isFolder = left.IsDirectory || right.IsDirectory || rowPath.endsWith(QLatin1Char('/'));
    if (isFolder && textMode) {
      scratch.reset();
      ComparisonWindowOpener::ShowMessage(guard, title, QStringLiteral("Text diff supports files only."), path, MessageWindowIcon::Info);
      return;
    }
    QPointer<QDialog> window;
    if (textMode) {
      window = ComparisonWindows::NewTextDiff(DiffRowMaterializer::BuildTextDiffRequest(request, path, left, right),
                                              owner);
    } else {
      window = ComparisonWindows::NewCompareExport(
          DiffRowMaterializer::BuildCompareExportRequest(request, path, isFolder, left, right), owner);
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    scratch->HandTo(window);
    ComparisonWindowOpener::Show(window, owner);
  } catch (const std::exception& failure) {
    scratch.reset();
    ComparisonWindowOpener::ShowMessage(guard, title, QString::fromUtf8(failure.what()), QString::fromUtf8(failure.what()),
                MessageWindowIcon::Error);
  }
}

}  // namespace kovra::gui
