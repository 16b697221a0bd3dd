#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kovra::test {

// Plays the user who looks at the first shown top-level window of type T and closes it: `look`
// runs on it from inside the modal loop that shows it, then the window is closed.
template <class T>
class ShownWindowCloser : public QObject {
 public:
  explicit ShownWindowCloser(std::function<void(T&)> look) : look_(std::move(look)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<T*>(widget);
        if (window == nullptr || !window->isVisible() || seen_) continue;
        seen_ = true;
        look_(*window);
        window->close();
      }
    });
    timer_.start(20);
  }
  bool Seen() const { return seen_; }

 private:
  std::function<void(T&)> look_;
  QTimer timer_;
  bool seen_ = false;
};

}  // namespace kovra::test
