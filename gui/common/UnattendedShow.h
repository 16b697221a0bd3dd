#pragma once

class QWidget;

namespace kovra::gui {

// Shows a window that something unattended opened (the autosave's progress dialog) without
// taking the keyboard from the window the user works in. The window asks the window manager not
// to activate it; where the platform activates it all the same when it appears, the activation
// goes back at once to the window that had it, with its focus widget. Once the window is up the
// user may activate it like any other. UI thread only.
class UnattendedShow {
 public:
  static void Show(QWidget* window);
};

}  // namespace kovra::gui
