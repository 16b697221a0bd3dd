#include "gui/support/WindowCloser.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>

namespace kovra::test {
namespace {

constexpr char kOfferedProperty[] = "windowCloserOffered";

}  // namespace

WindowCloser::WindowCloser(std::function<bool(QWidget&)> take) : take_(std::move(take)) {
  if (!take_) return;
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Looking at or closing one window may run events that delete others: hold each weakly.
    QList<QPointer<QWidget>> tops;
    for (QWidget* top : QApplication::topLevelWidgets()) tops.append(top);
    for (const QPointer<QWidget>& top : tops) {
      if (top.isNull() || !top->isVisible() || top->property(kOfferedProperty).toBool()) continue;
      top->setProperty(kOfferedProperty, true);
      if (!take_(*top)) continue;
      closed_ = true;
      if (!top.isNull()) top->close();
    }
  });
  timer_.start(5);
}

WindowCloser::WindowCloser(const QString& objectName)
    : WindowCloser(objectName.isEmpty() ? std::function<bool(QWidget&)>()
                                        : [objectName](QWidget& widget) { return widget.objectName() == objectName; }) {}

}  // namespace kovra::test
