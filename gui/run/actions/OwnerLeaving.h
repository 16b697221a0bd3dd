#pragma once

#include <functional>

class QObject;
class QWidget;

namespace kovra::gui {

// Ties a run to the window it reports to, so that a window the user closed is never called back:
// `onLeft` runs when `owner` is destroyed and, for a dialog, when it finishes (closed, rejected or
// accepted); it may run more than once, and never after `context` went. A null owner is never
// watched. UI thread only.
class OwnerLeaving {
 public:
  static void Watch(QWidget* owner, QObject* context, const std::function<void()>& onLeft);
};

}  // namespace kovra::gui
