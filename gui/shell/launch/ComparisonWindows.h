#pragma once

#include "gui/run/requests/CompareExportRequest.h"
#include "gui/run/requests/DiffRequest.h"
#include "gui/run/requests/TextDiffRequest.h"

class QWidget;

namespace kovra::gui {

class CompareExportWindow;
class DiffWindow;
class TextDiffWindow;

// Builds the comparison windows, each on a new composition of its own
// (GuiCompositionRoot), as children of `owner` (may be null). The diff window's results window
// gets its row comparisons served (DiffCompareLauncher). The caller shows the window. UI thread.
class ComparisonWindows {
 public:
  static TextDiffWindow* NewTextDiff(const TextDiffRequest& request, QWidget* owner);
  static CompareExportWindow* NewCompareExport(const CompareExportRequest& request, QWidget* owner);
  static DiffWindow* NewDiff(const DiffRequest& request, QWidget* owner);
};

}  // namespace kovra::gui
