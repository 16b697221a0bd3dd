/*
 * Pairs each comparison window with a freshly created composition, so two open windows do not
 * share a command runner. The text and export windows take the same kind of composition; the diff
 * window takes a smaller one and gets a signal connection besides.
 */
#include "gui/shell/launch/ComparisonWindows.h"

#include "gui/run/actions/OutputFolderChoice.h"
#include "gui/shell/composition/GuiCompositionRoot.h"
#include "gui/shell/launch/DiffCompareLauncher.h"
#include "gui/windows/compareexport/CompareExportWindow.h"
#include "gui/windows/textdiff/TextDiffWindow.h"
#include "gui/windows/treediff/DiffResultWindow.h"
#include "gui/windows/treediff/DiffWindow.h"

namespace kovra::gui {

TextDiffWindow* ComparisonWindows::NewTextDiff(const TextDiffRequest& request, QWidget* owner) {
  return new TextDiffWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition(), owner);
}

CompareExportWindow* ComparisonWindows::NewCompareExport(const CompareExportRequest& request, QWidget* owner) {
  return new CompareExportWindow(request, GuiCompositionRoot::CreateSnapshotCompareWindowComposition(),
                                 OutputFolderChoice::SystemPicker(), owner);
}

DiffWindow* ComparisonWindows::NewDiff(const DiffRequest& request, QWidget* owner) {
  auto* window = new DiffWindow(request, GuiCompositionRoot::CreateDiffWindowComposition(), owner);
  // The results window becomes known here through this signal, so its rows are served from then
  // on. The connection ends with the diff window.
  QObject::connect(window, &DiffWindow::ResultsShown, window,
                   [](DiffResultWindow* results) { DiffCompareLauncher::Serve(*results); });
  return window;
}

}  // namespace kovra::gui
