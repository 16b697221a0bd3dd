#include "gui/windows/mainview/ExclusiveCommandRunner.h"

#include <QAction>
#include <QWidget>

namespace kovra::gui {

ExclusiveCommandRunner::ExclusiveCommandRunner(QWidget& view, QWidget& overlay, QObject* parent)
    : QObject(parent), view_(view), overlay_(overlay) {}

bool ExclusiveCommandRunner::Run(const Work& work, bool showBusy) {
  if (busy_) return false;
  busy_ = true;
  const unsigned generation = ++generation_;
  if (showBusy) focusReturn_.emplace();
  // Key gestures of menu items fire through their actions, not through any widget: disable them.
  for (QAction* action : view_.findChildren<QAction*>()) {
    if (action->isEnabled()) {
      action->setEnabled(false);
      disabled_ << action;
    }
  }
  for (const QPointer<QWidget>& control : controls_) {
    if (control && control->isEnabled()) {
      control->setEnabled(false);
      disabled_ << control.data();
    }
  }
  overlay_.setVisible(showBusy);
  if (showBusy) overlay_.raise();
  emit BusyChanged(true);
  const QPointer<ExclusiveCommandRunner> self(this);
  try {
    work([self, generation] {
      if (self) self->End(generation);
    });
  } catch (...) {
    End(generation);
    throw;
  }
  return true;
}

void ExclusiveCommandRunner::End(unsigned generation) {
  if (!busy_ || generation != generation_) return;
  overlay_.hide();
  for (const QPointer<QObject>& object : disabled_) {
    if (auto* action = qobject_cast<QAction*>(object)) action->setEnabled(true);
    if (auto* widget = qobject_cast<QWidget*>(object)) widget->setEnabled(true);
  }
  disabled_.clear();
  busy_ = false;
  // After the controls are enabled again, so that a control that had the focus can take it.
  focusReturn_.reset();
  emit BusyChanged(false);
}

}  // namespace kovra::gui
