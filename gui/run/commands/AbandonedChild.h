#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

class QProcess;

namespace kovra::gui {

// The child of a run that nobody waits for any more: its run, or the service or window holding
// it, went while it lived. The run has asked it to stop (the "cancel" line on its standard input);
// this waits for it on the event loop, so nothing blocks, and kills it when it has not exited
// within the grace period, saying so in the program's log (Qt's warning output). It takes the
// process (its parent until then is irrelevant), deletes itself with it once the child has exited,
// and belongs to the application object: should the program quit first, the child gets the rest
// of its grace period there (the UI is gone by then) and is killed after it.
//
// Such a child may still hold the repository's lock, which `kovra` never waits for: until every
// abandoned child has ended, AnyStopping is true and the services let new runs wait (see
// CommandService) rather than start one that fails on our own child's lock. UI thread only.
class AbandonedChild : public QObject {
 public:
  // `name` identifies the run in the log line (the runner's "[run:<id>]" prefix and its command).
  // The returned watch is destroyed once the child has ended.
  static QObject* Watch(QProcess* process, std::chrono::milliseconds grace, const QString& name);
  ~AbandonedChild() override;

  // True while the child of some abandoned run of this program has not ended.
  static bool AnyStopping();
  // Calls `then` once no abandoned child is left (queued on the event loop, also when none is
  // left now), unless `context` went first.
  static void WhenNoneStopping(QObject* context, std::function<void()> then);

 private:
  AbandonedChild(QProcess* process, std::chrono::milliseconds grace, const QString& name);
  void Kill();
  // The child has ended: one fewer stopping, and the waiters go on when it was the last.
  void Ended();

  QProcess* const process_;
  const std::chrono::milliseconds grace_;
  const QString name_;
  QElapsedTimer clock_;
  QTimer deadline_;
  bool stopping_ = false;
};

}  // namespace kovra::gui
