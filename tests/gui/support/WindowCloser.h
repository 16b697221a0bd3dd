#pragma once

#include <QString>
#include <QTimer>

namespace kovra::test {

// Plays the user who closes the window named `name` (an object name) as soon as it is shown,
// from inside the modal loop that shows it; an empty name closes nothing.
class WindowCloser {
 public:
  explicit WindowCloser(QString name);
  bool Closed() const { return closed_; }

 private:
  QString name_;
  QTimer timer_;
  bool closed_ = false;
};

}  // namespace kovra::test
