/*
 * Holds a child process after its run lets go of it, until it exits or its grace period ends and
 * it is killed. A child still running on arrival is counted in stoppingChildren; Ended takes it
 * off again, and the one that brings the count to zero releases the callbacks parked in
 * stoppingWaiters. Both are globals without a lock, so all of this must stay on one thread.
 */
#include "gui/run/commands/AbandonedChild.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QDebug>
#include <algorithm>
#include <utility>
#include <vector>

namespace kovra::gui {

namespace {

// How long a killed child may take to be reaped at quit.
constexpr int kReapMs = 2000;

struct StoppingWaiter {
  QPointer<QObject> Context;
  std::function<void()> Then;
};

int stoppingChildren = 0;
std::vector<StoppingWaiter> stoppingWaiters;

void Notify(StoppingWaiter waiter) {
  if (!waiter.Context) return;
  QMetaObject::invokeMethod(waiter.Context, std::move(waiter.Then), Qt::QueuedConnection);
}

}  // namespace

QObject* AbandonedChild::Watch(QProcess* process, std::chrono::milliseconds grace, const QString& name) {
  return new AbandonedChild(process, grace, name);
}

bool AbandonedChild::AnyStopping() { return stoppingChildren > 0; }

void AbandonedChild::WhenNoneStopping(QObject* context, std::function<void()> then) {
  StoppingWaiter waiter{context, std::move(then)};
  if (stoppingChildren == 0) {
    Notify(std::move(waiter));
    return;
  }
  stoppingWaiters.push_back(std::move(waiter));
}

AbandonedChild::AbandonedChild(QProcess* process, std::chrono::milliseconds grace, const QString& name)
    : QObject(QCoreApplication::instance()), process_(process), grace_(grace), name_(name) {
  // Reparenting takes the process from its former owner, whose destruction would otherwise delete
  // it under the watch.
  process_->setParent(this);
  clock_.start();
  if (process_->state() == QProcess::NotRunning) {
    deleteLater();
    return;
  }
  stopping_ = true;
  ++stoppingChildren;
  connect(process_, &QProcess::finished, this, [this] {
    Ended();
    deleteLater();
  });
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Kill(); });
  deadline_.start(grace_);
}

AbandonedChild::~AbandonedChild() {
  if (process_->state() == QProcess::NotRunning) {
    Ended();
    return;
  }
  // The program is quitting with the child still stopping: what is left of its grace period is
  // waited for here, where no window is left to freeze.
  const qint64 left = std::max<qint64>(0, grace_.count() - clock_.elapsed());
  // This wait emits finished, whose handler already runs Ended. With a grace of 5000 ms and 3200
  // ms gone, it lasts at most 1800 ms.
  if (process_->waitForFinished(static_cast<int>(left))) return;
  Kill();
  process_->waitForFinished(kReapMs);
  Ended();
}

// Reached from the finished handler and the destructor: clearing stopping_ first lets a child
// count down only once, and one that had already exited on arrival not at all.
void AbandonedChild::Ended() {
  if (!std::exchange(stopping_, false)) return;
  if (--stoppingChildren > 0) return;
  for (StoppingWaiter& waiter : std::exchange(stoppingWaiters, {})) Notify(std::move(waiter));
}

void AbandonedChild::Kill() {
  if (process_->state() == QProcess::NotRunning) return;
  const QString line = QStringLiteral("%1 killed: the child (pid %2) did not stop within %3 ms of its cancel request.")
                           .arg(name_)
                           .arg(process_->processId())
                           .arg(grace_.count());
  qWarning().noquote() << line;
  process_->kill();
}

}  // namespace kovra::gui
