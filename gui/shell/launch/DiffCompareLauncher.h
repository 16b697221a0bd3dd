#pragma once

#include <QString>

#include "gui/run/requests/DiffResultSection.h"
#include "gui/run/requests/DiffResultWindowRequest.h"

class QWidget;

namespace kovra::gui {

class DiffResultWindow;

// Opens the text comparison ("Compare Text...") or the compare export ("Compare Export...") of
// one diff-result row: both sides are materialised (DiffRowMaterializer) into a new private
// scratch folder, the window is opened as a modal dialog of `owner`, and the scratch folder is
// removed when that window closes, when the launch fails, and when `owner` has closed meanwhile
// (then nothing more is shown). Every problem ends in one message of `owner` titled after the
// action. UI thread only; never throws.
class DiffCompareLauncher {
 public:
  // Starts the extractions and returns; the window or the message follows when they have ended.
  static void OpenCore(QWidget* owner, const DiffResultWindowRequest& request, DiffResultSection section,
                       const QString& rowPath, bool textMode);
  // Opens what the rows of `results` ask for (DiffResultWindow::CompareRequested) as its dialogs.
  static void Serve(DiffResultWindow& results);
};

}  // namespace kovra::gui
