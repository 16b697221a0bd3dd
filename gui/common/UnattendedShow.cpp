#include "gui/common/UnattendedShow.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kovra::gui {

namespace {

// Hands the first activation of the window it watches back to the window that was active when it
// was shown, then goes.
class ActivationReturn : public QObject {
 public:
  explicit ActivationReturn(QWidget& watched)
      : QObject(&watched), active_(QApplication::activeWindow()), focus_(QApplication::focusWidget()) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      watched->removeEventFilter(this);
      if (active_ && active_->isVisible()) {
        active_->activateWindow();
        if (focus_ && focus_->isVisible() && focus_->isEnabled()) focus_->setFocus(Qt::ActiveWindowFocusReason);
      }
      deleteLater();
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) {
      // The user has turned to the window: it keeps whatever activation comes.
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> active_;
  QPointer<QWidget> focus_;
};

}  // namespace

void UnattendedShow::Show(QWidget* window) {
  window->setAttribute(Qt::WA_ShowWithoutActivating);
  if (QApplication::activeWindow() != nullptr && QApplication::activeWindow() != window) {
    window->installEventFilter(new ActivationReturn(*window));
  }
  window->show();
}

}  // namespace kovra::gui
