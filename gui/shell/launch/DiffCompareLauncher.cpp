/*
 * Carries a row of the diff results from its menu click to an open comparison window. Serve queues
 * the click and calls OpenCore, which creates the scratch folder, extracts the left side, then the
 * right, and finally runs `opened` to build and show the window. The steps are callbacks that
 * outlive OpenCore, so they hold copies of what they need and share the scratch folder. A failure
 * at any step goes through `fail` and ends the chain.
 */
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
  // Queued: the launch starts once the row's menu has closed. The request is copied: the window
  // may close, or its filter change the rows, while the launch goes on.
  QObject::connect(&results, &DiffResultWindow::CompareRequested, &results,
                   [window = &results](DiffResultSection section, const QString& path, bool textMode) {
                     if (!window->Request()) return;
                     // The window is also the context of the queued call, so Qt drops the call if
                     // the window is destroyed first and the raw pointer is not used after that.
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
  // Becomes null when the owner is destroyed during an extraction; ShowMessage then shows nothing.
  const QPointer<QWidget> guard(owner);
  const QString title = textMode ? QStringLiteral("Compare Text") : QStringLiteral("Compare Export");
  const auto fail = [guard, title](const std::exception_ptr& failure) {
    QString message;
    try {
      // An exception_ptr can be read only by rethrowing it. A std::exception supplies its own
      // text, anything else gets the fixed sentence.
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
    scratch = std::make_shared<ComparisonScratchFolder>(SnapshotMaterializer::CreateTempSessionRoot(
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
    // The row's trailing slash counts too: "docs/" is a folder even if neither materialised side
    // reports a directory.
    const bool isFolder = left.IsDirectory || right.IsDirectory || rowPath.endsWith(QLatin1Char('/'));
    if (isFolder && textMode) {
      ComparisonWindowOpener::ShowMessage(guard, title, QStringLiteral("Text diff supports files only."), path,
                                          MessageWindowIcon::Info);
      return;
    }
    QPointer<QDialog> window;
    try {
      if (textMode) {
        window = ComparisonWindows::NewTextDiff(DiffRowMaterializer::BuildTextDiffRequest(request, path, left, right),
                                                guard);
      } else {
        window = ComparisonWindows::NewCompareExport(
            DiffRowMaterializer::BuildCompareExportRequest(request, path, isFolder, left, right), guard);
      }
    } catch (...) {
      fail(std::current_exception());
      return;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Handed over after the constructor has succeeded, so a throwing constructor leaves the folder
    // with the callbacks, which remove it. Without this step the folder would go with the last
    // callback while the window still needs its files.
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
        // Started from the left side's callback, so a failed left side leaves the right one
        // unstarted and yields one message. The owner is taken from the guard because the raw
        // pointer may be stale by now. `left` is captured by copy, as the reference is good only
        // during this callback. The flag mirrors the one above: a LeftOnly row passes false for
        // the left side and true for the right.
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
