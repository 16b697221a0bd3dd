#include "gui/support/WindowCloser.h"

#include <QApplication>
#include <QWidget>

namespace kovra::test {

WindowCloser::WindowCloser(QString name) : name_(std::move(name)) {
  if (name_.isEmpty()) return;
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == name_ && top->isVisible()) {
        closed_ = true;
        top->close();
      }
    }
  });
  timer_.start(5);
}

}  // namespace kovra::test
