#include "gui/run/commands/AbandonedChild.h"

#include <QCoreApplication>
#include <QProcess>
#include <QDebug>
#include <algorithm>

namespace kovra::gui {

namespace {

// How long a killed child may take to be reaped at quit.
constexpr int kReapMs = 2000;

}  // namespace

void AbandonedChild::Watch(QProcess* process, std::chrono::milliseconds grace, const QString& name) {
  new AbandonedChild(process, grace, name);
}

AbandonedChild::AbandonedChild(QProcess* process, std::chrono::milliseconds grace, const QString& name)
    : QObject(QCoreApplication::instance()), process_(process), grace_(grace), name_(name) {
  process_->setParent(this);
  clock_.start();
  if (process_->state() == QProcess::NotRunning) {
    deleteLater();
    return;
  }
  connect(process_, &QProcess::finished, this, &QObject::deleteLater);
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Kill(); });
  deadline_.start(grace_);
}

AbandonedChild::~AbandonedChild() {
  if (process_->state() == QProcess::NotRunning) return;
  // The program is quitting with the child still stopping: what is left of its grace period is
  // waited for here, where no window is left to freeze.
  const qint64 left = std::max<qint64>(0, grace_.count() - clock_.elapsed());
  if (process_->waitForFinished(static_cast<int>(left))) return;
  Kill();
  process_->waitForFinished(kReapMs);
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
