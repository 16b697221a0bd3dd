#pragma once

#include <QString>
#include <functional>

#include "gui/kit/dialogs/MessageWindowOptions.h"
#include "gui/run/compare/WorkingCopyCompareTarget.h"

class QDialog;
class QWidget;

namespace kovra::gui {

// How the comparison launchers show what they open: the window of a comparison, and their
// messages. UI thread only.
class ComparisonWindowOpener {
 public:
  // Shows `window`, which the caller created with `ownerWindow` as parent and set to be deleted
  // when it closes. A window its constructor sized opens at that size, any other at the size its
  // content asks for. With an owner it is centred on it and shown as a modal dialog, without one it
  // is centred on the screen and shown; either way the call returns at once.
  static void Show(QDialog* window, QWidget* ownerWindow);
  // An OK-only message modal to the top-level window of `owner` ("Message" for a blank title);
  // without an owner nothing is shown.
  static void ShowMessage(QWidget* owner, const QString& title, const QString& message, const QString& details,
                          MessageWindowIcon icon);
  // The frame of a comparison of a snapshot's path against the working folder: checks the target,
  // clears `status`, then hands the target to `open`; a refusal or an error becomes a message
  // titled `title` to `owner`. Nothing is thrown.
  static void OpenAgainstWorkingCopy(QWidget* owner, const QString& title, const QString& workspaceRoot,
                                     const QString& space, const QString& snapshotId,
                                     const QString& relativePath, const CompareStatusCallback& status,
                                     const std::function<void(QWidget*, const WorkingCopyCompareTarget&)>& open);
};

}  // namespace kovra::gui
