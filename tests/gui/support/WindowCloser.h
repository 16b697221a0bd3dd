#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kovra::test {

// Plays the user who closes a window as soon as it is shown, from inside the modal loop that
// shows it. Each shown top-level window is offered once; those accepted are closed.
class WindowCloser {
 public:
  // `take` looks at a newly shown window and says whether to close it.
  explicit WindowCloser(std::function<bool(QWidget&)> take);
  // Closes the windows with this object name; an empty name closes nothing.
  explicit WindowCloser(const QString& objectName);

  // Closes the windows of type T after `look` has seen each (returned in place, never moved).
  template <class T>
  static WindowCloser OfType(std::function<void(T&)> look) {
    return WindowCloser([look = std::move(look)](QWidget& widget) {
      auto* window = qobject_cast<T*>(&widget);
      if (window == nullptr) return false;
      look(*window);
      return true;
    });
  }

  WindowCloser(const WindowCloser&) = delete;
  WindowCloser& operator=(const WindowCloser&) = delete;
  // Whether a window was closed.
  bool Closed() const { return closed_; }

 private:
  std::function<bool(QWidget&)> take_;
  QTimer timer_;
  bool closed_ = false;
};

}  // namespace kovra::test
