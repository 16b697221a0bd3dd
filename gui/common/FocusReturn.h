#pragma once

#include <QPointer>
#include <QWidget>

namespace kovra::gui {

// Gives the keyboard focus back, when the scope ends, to the widget that had it when the scope
// began: a `kovra` run takes it away (its progress and message dialogs, a busy overlay, controls
// disabled while it runs) and would otherwise leave it wherever Qt moved it. Nothing happens when
// no widget had the focus, or that widget is gone, hidden or disabled by then. When its window is
// not the active one the widget becomes that window's focus again, so it has the keys as soon as
// the window is activated. UI thread only.
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> widget_;
};

}  // namespace kovra::gui
