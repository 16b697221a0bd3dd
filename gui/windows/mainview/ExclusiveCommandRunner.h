#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "gui/common/FocusReturn.h"

class QAction;
class QWidget;

namespace kovra::gui {

// Lets one command of a view run at a time without taking any input away. Run takes the one
// permit without waiting: while a command holds it, a second request is dropped at once and
// silently (a double click, a timer tick), never queued or re-entered. Meanwhile the view's
// actions (menu items and their key gestures) and the controls that start commands are disabled,
// so nothing offers to start another; every other control keeps working and receives its keys
// and clicks. The command ends by calling the `finished` it was handed (once; later calls do
// nothing): then every action and control regains the state it had, and, for a run that asked
// for it, the keyboard focus goes back to the widget that had it when the run began. The busy
// overlay, when asked for, only dims the view: it takes neither the focus nor the pointer.
// UI thread only; the view and the overlay must outlive the runner.
class ExclusiveCommandRunner : public QObject {
  Q_OBJECT

 public:
  using Finished = std::function<void()>;
  // Starts a command and hands `finished` to whatever ends it; it may also call it at once.
  using Work = std::function<void(const Finished& finished)>;

  ExclusiveCommandRunner(QWidget& view, QWidget& overlay, QObject* parent = nullptr);

  // The controls to disable while a command runs, besides the view's actions.
  void SetCommandControls(QList<QPointer<QWidget>> controls) { controls_ = std::move(controls); }

  // Starts `work` unless a command runs (then false at once). `work` that throws ends the run at
  // once and its error reaches the caller. With showBusy the overlay dims the view and the focus
  // returns where it was when the run ends; an unattended run (autosave) leaves the focus alone.
  bool Run(const Work& work, bool showBusy = true);
  bool IsBusy() const { return busy_; }

 signals:
  void BusyChanged(bool busy);

 private:
  void End(unsigned generation);

  QWidget& view_;
  QWidget& overlay_;
  QList<QPointer<QWidget>> controls_;
  bool busy_ = false;
  unsigned generation_ = 0;
  QList<QPointer<QObject>> disabled_;
  std::optional<FocusReturn> focusReturn_;
};

}  // namespace kovra::gui
