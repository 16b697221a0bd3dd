/*
 * Lets one run at a time hold the service and queues runs that must wait for an abandoned child to
 * stop. TryAccept takes a run at once or puts it in waiting_; freeing the service and the end of
 * the stopping children both lead back to StartWaiting, which begins the front run. These methods
 * change the shared state under lock_ and give it up before they start a run or schedule the next
 * attempt.
 */
#include "gui/run/commands/CommandService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <utility>

#include "gui/run/commands/AbandonedChild.h"

namespace kovra::gui {

// A negative capacity becomes 0 before the cast, which would otherwise turn it into a huge size;
// -5 thus gives 100.
CommandService::CommandService(int tailCapacity, std::chrono::milliseconds stopGrace)
    : capacity_(std::max<std::size_t>(kMinimumTailCapacity,
                                      tailCapacity > 0 ? static_cast<std::size_t>(tailCapacity) : 0)),
      stopGrace_(stopGrace),
      context_(std::make_unique<QObject>()) {}

CommandService::~CommandService() {
  if (current_ != nullptr) current_->Abandon();
  // The queue is emptied before the loop, so a run that leaves waiting_ meanwhile cannot disturb
  // the iteration.
  for (CommandRun* run : std::exchange(waiting_, {})) run->Abandon();
}

bool CommandService::IsRunning() const {
  std::lock_guard guard(lock_);
  return running_ || stopping_ > 0 || !waiting_.empty();
}

std::unique_ptr<CommandRun> CommandService::Prepare(const CommandLine& cmd, QObject* parent) {
  return std::make_unique<CommandRun>(*this, cmd, parent);
}

QString CommandService::ResolveFileName(const QString& fileName) {
  return ResolveFileName(fileName, QCoreApplication::applicationDirPath());
}

QString CommandService::ResolveFileName(const QString& fileName, const QString& programDir) {
  const QString trimmed = fileName.trimmed();
  if (trimmed.isEmpty() || fileName.contains(QLatin1Char('/'))) return fileName;
  if (fileName.compare(QLatin1String("kovra"), Qt::CaseInsensitive) != 0 &&
      fileName.compare(QLatin1String("kovra.exe"), Qt::CaseInsensitive) != 0) {
    return fileName;
  }
  for (const QString& candidate : {programDir + QStringLiteral("/cli/kovra"), programDir + QStringLiteral("/kovra")}) {
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return fileName;
}

CommandService::Admission CommandService::TryAccept(CommandRun* run) {
  {
    std::lock_guard guard(lock_);
    // A newcomer behind waiting runs is queued even while one runs, which keeps the order; with
    // none waiting it is refused.
    if (running_ && waiting_.empty()) return Admission::Refused;
    if (!running_ && waiting_.empty() && !AbandonedChild::AnyStopping()) {
      tail_.clear();
      running_ = true;
      current_ = run;
      return Admission::Accepted;
    }
    waiting_.push_back(run);
  }
  ScheduleWaiting();
  return Admission::Waiting;
}

void CommandService::Release() {
  bool waiting = false;
  {
    std::lock_guard guard(lock_);
    running_ = false;
    current_ = nullptr;
    waiting = !waiting_.empty();
  }
  if (waiting) ScheduleWaiting();
}

void CommandService::ReleaseStopping(QObject* watch) {
  {
    std::lock_guard guard(lock_);
    // Counted before Release clears running_, so IsRunning shows no false gap between the two.
    ++stopping_;
  }
  // With context_ as receiver the connection ends with the service, so the lambda never uses a
  // dead one.
  QObject::connect(watch, &QObject::destroyed, context_.get(), [this] {
    std::lock_guard guard(lock_);
    --stopping_;
  });
  Release();
}

void CommandService::Forget(CommandRun* run) {
  std::lock_guard guard(lock_);
  std::erase(waiting_, run);
}

void CommandService::ScheduleWaiting() {
  AbandonedChild::WhenNoneStopping(context_.get(), [this] { StartWaiting(); });
}

void CommandService::StartWaiting() {
  CommandRun* next = nullptr;
  {
    std::lock_guard guard(lock_);
    // A run that ends, or a child that stops, schedules this again.
    if (running_ || waiting_.empty()) return;
    // Another child may have been let go since this call was scheduled, so the check is repeated.
    if (!AbandonedChild::AnyStopping()) {
      next = waiting_.front();
      waiting_.pop_front();
      tail_.clear();
      running_ = true;
      current_ = next;
    }
  }
  if (next == nullptr) {
    ScheduleWaiting();
    return;
  }
  next->BeginAccepted();
}

void CommandService::Keep(const CommandOutput& item) {
  std::lock_guard guard(lock_);
  if (tail_.size() >= capacity_) tail_.pop_front();
  tail_.push_back(item);
}

std::vector<CommandOutput> CommandService::CopyTail() const {
  std::lock_guard guard(lock_);
  return {tail_.begin(), tail_.end()};
}

}  // namespace kovra::gui
