#include "gui/shell/MainViewPlaceholder.h"

namespace kovra::gui {

MainViewPlaceholder::MainViewPlaceholder(QWidget* parent) : QWidget(parent) {
  // The window colour comes from the application palette, so a theme switch repaints it.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
}

}  // namespace kovra::gui
