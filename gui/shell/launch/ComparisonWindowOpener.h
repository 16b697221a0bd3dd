#pragma once

#include <QString>

#include "gui/kit/dialogs/MessageWindowOptions.h"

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
};

}  // namespace kovra::gui
