#include "gui/windows/mainview/ExclusiveCommandGate.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QWidget>

#include "gui/common/FocusReturn.h"

namespace kovra::gui {

namespace {

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

ExclusiveCommandGate::ExclusiveCommandGate(QWidget& view, QWidget& overlay, QObject* parent)
    : QObject(parent), view_(view), overlay_(overlay) {}

bool ExclusiveCommandGate::Run(const std::function<void()>& work, bool showBusy) {
  if (busy_) return false;
  busy_ = true;
  // Declared first, so it acts after the overlay has gone.
  const FocusReturn focusReturn;
  // Key gestures of menu items fire through their actions, not through any widget: disable them.
  for (QAction* action : view_.findChildren<QAction*>()) {
    if (action->isEnabled()) {
      action->setEnabled(false);
      disabled_ << action;
    }
  }
  qApp->installEventFilter(this);
  overlay_.setVisible(showBusy);
  if (showBusy) {
    overlay_.raise();
    overlay_.setFocus(Qt::OtherFocusReason);
  }
  struct Release {
    ExclusiveCommandGate& gate;
    ~Release() {
      gate.overlay_.hide();
      qApp->removeEventFilter(&gate);
      for (const QPointer<QAction>& action : gate.disabled_) {
        if (action) action->setEnabled(true);
      }
      gate.disabled_.clear();
      gate.busy_ = false;
    }
  } release{*this};
  work();
  return true;
}

bool ExclusiveCommandGate::eventFilter(QObject* watched, QEvent* event) {
  if (!busy_ || !IsInputEvent(event->type())) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr) return false;
  // Only the view's own window content: dialogs of the run are windows of their own.
  return widget == &view_ || view_.isAncestorOf(widget);
}

}  // namespace kovra::gui
