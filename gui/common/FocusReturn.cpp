#include "gui/common/FocusReturn.h"

#include <QApplication>

namespace kovra::gui {

FocusReturn::FocusReturn() : widget_(QApplication::focusWidget()) {}

FocusReturn::~FocusReturn() {
  QWidget* widget = widget_;
  if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) return;
  if (widget->focusPolicy() == Qt::NoFocus) return;
  widget->setFocus(Qt::OtherFocusReason);
}

}  // namespace kovra::gui
