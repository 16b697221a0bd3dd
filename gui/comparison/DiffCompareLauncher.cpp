#include "gui/comparison/DiffCompareLauncher.h"

#include <QDialog>
#include <QPointer>
#include <exception>
#include <memory>

#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/comparison/ComparisonScratchFolder.h"
#include "gui/comparison/ComparisonWindowOpener.h"
#include "gui/comparison/DiffRowMaterializer.h"
#include "gui/comparison/SnapshotMaterializeHelper.h"
#include "gui/windows/textdiff/TextDiffWindow.h"

namespace kovra::gui {

void DiffCompareLauncher::OpenCore(QWidget* owner, const DiffResultWindowRequest& request, DiffResultSection section,
                                   const QString& rowPath, bool textMode) {
  const QPointer<QWidget> guard(owner);
  const QString title = textMode ? QStringLiteral("Compare Text") : QStringLiteral("Compare Export");
  std::unique_ptr<ComparisonScratchFolder> scratch;
  try {
    scratch = std::make_unique<ComparisonScratchFolder>(SnapshotMaterializeHelper::CreateTempSessionRoot(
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
      window = new TextDiffWindow(DiffRowMaterializer::BuildTextDiffRequest(request, path, left, right), owner);
    } else {
      window = new CompareExportWindow(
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
