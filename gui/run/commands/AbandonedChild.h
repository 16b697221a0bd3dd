#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

class QProcess;

namespace kovra::gui {

// The child of a run that nobody waits for any more: its run, or the service or window holding
// it, went while it lived. The run has asked it to stop (the "cancel" line on its standard input);
// this waits for it on the event loop, so nothing blocks, and kills it when it has not exited
// within the grace period, saying so in the program's log (Qt's warning output). It takes the
// process (its parent until then is irrelevant), deletes itself with it once the child has exited,
// and belongs to the application object: should the program quit first, the child gets the rest
// of its grace period there (the UI is gone by then) and is killed after it. UI thread only.
class AbandonedChild : public QObject {
 public:
  // `name` identifies the run in the log line (the runner's "[run:<id>]" prefix and its command).
  static void Watch(QProcess* process, std::chrono::milliseconds grace, const QString& name);
  ~AbandonedChild() override;

 private:
  AbandonedChild(QProcess* process, std::chrono::milliseconds grace, const QString& name);
  void Kill();

  QProcess* const process_;
  const std::chrono::milliseconds grace_;
  const QString name_;
  QElapsedTimer clock_;
  QTimer deadline_;
};

}  // namespace kovra::gui
