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
  const auto fail = [guard, title](const std::exception_ptr& failure) {
    QString message;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      message = QString::fromUtf8(error.what());
    } catch (...) {
      message = QStringLiteral("The comparison could not be opened.");
    }
    ComparisonWindowOpener::ShowMessage(guard, title, message, message, MessageWindowIcon::Error);
  };
  // Shared by the steps below: the folder goes when the last of them lets it go without handing
  // it to a window.
  std::shared_ptr<ComparisonScratchFolder> scratch;
  QString path;
  try {
    scratch = std::make_shared<ComparisonScratchFolder>(SnapshotMaterializeHelper::CreateTempSessionRoot(
        QStringLiteral("kovra-gui-diff-compare")));
    path = DiffRowMaterializer::ResolveEffectiveRelativePath(rowPath, request.Model.Prefix);
  } catch (...) {
    fail(std::current_exception());
    return;
  }
  const auto opened = [guard, request, rowPath, textMode, title, path, scratch, fail](
                          const DiffRowMaterializer::MaterializedSide& left,
                          const DiffRowMaterializer::MaterializedSide& right) {
    if (guard.isNull()) return;
    const bool isFolder = left.IsDirectory || right.IsDirectory || rowPath.endsWith(QLatin1Char('/'));
    if (isFolder && textMode) {
      ComparisonWindowOpener::ShowMessage(guard, title, QStringLiteral("Text diff supports files only."), path,
                                          MessageWindowIcon::Info);
      return;
    }
    QPointer<QDialog> window;
    try {
      if (textMode) {
        window = new TextDiffWindow(DiffRowMaterializer::BuildTextDiffRequest(request, path, left, right), guard);
      } else {
        window = new CompareExportWindow(
            DiffRowMaterializer::BuildCompareExportRequest(request, path, isFolder, left, right), guard);
      }
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    scratch->HandTo(window);
    ComparisonWindowOpener::Show(window, guard);
  };
  // Left first, then right; both extractions are children of the owner, so an owner that closes
  // meanwhile takes them with it and nothing more is shown.
  DiffRowMaterializer::MaterializeSide(
      request.WorkspaceRoot, request.Left, path, section == DiffResultSection::RightOnly,
      scratch->Path() + QStringLiteral("/left"), owner,
      [guard, request, section, path, scratch, opened, fail](std::exception_ptr failure,
                                                             const DiffRowMaterializer::MaterializedSide& left) {
        if (failure) {
          fail(failure);
          return;
        }
        DiffRowMaterializer::MaterializeSide(
            request.WorkspaceRoot, request.Right, path, section == DiffResultSection::LeftOnly,
            scratch->Path() + QStringLiteral("/right"), guard,
            [left, opened, fail](std::exception_ptr failure, const DiffRowMaterializer::MaterializedSide& right) {
              if (failure) {
                fail(failure);
                return;
              }
              opened(left, right);
            });
      });
}

}  // namespace kovra::gui
