#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QWidget;

namespace kovra::gui {

// Lets one command of a view run at a time. Run takes the one permit without waiting: while a run
// holds it, a second request is dropped at once and silently (a double click, a timer tick), never
// queued or re-entered. During a run the busy overlay covers the view and takes the focus, and no
// key, click, wheel or shortcut reaches any control of the view, its menu bar included: the key,
// pointer and shortcut events of the view's widgets are swallowed and the view's actions (menu
// items and their key gestures) are disabled. Afterwards, also when the work threw (the error then
// reaches the caller), the overlay is hidden, every action regains the state it had and the
// keyboard focus goes back to the widget that had it before the run. Other
// windows (a progress or message dialog of the run) are not blocked. UI thread only; the view and
// the overlay must outlive the gate.
class ExclusiveCommandGate : public QObject {
  Q_OBJECT

 public:
  ExclusiveCommandGate(QWidget& view, QWidget& overlay, QObject* parent = nullptr);

  // Runs `work` unless a run is under way (then false at once). `work` may run local event loops.
  bool Run(const std::function<void()>& work, bool showBusy = true);
  bool IsBusy() const { return busy_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& view_;
  QWidget& overlay_;
  bool busy_ = false;
  QList<QPointer<QAction>> disabled_;
};

}  // namespace kovra::gui
