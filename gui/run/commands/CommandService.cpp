#include "gui/run/commands/CommandService.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>

namespace kovra::gui {

CommandService::CommandService(int tailCapacity, std::chrono::milliseconds stopGrace)
    : capacity_(std::max<std::size_t>(kMinimumTailCapacity,
                                      tailCapacity > 0 ? static_cast<std::size_t>(tailCapacity) : 0)),
      stopGrace_(stopGrace) {}

CommandService::~CommandService() {
  if (current_ != nullptr) current_->Abandon();
}

bool CommandService::IsRunning() const {
  std::lock_guard guard(lock_);
  return running_;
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

bool CommandService::TryAccept(CommandRun* run) {
  std::lock_guard guard(lock_);
  if (running_) return false;
  tail_.clear();
  running_ = true;
  current_ = run;
  return true;
}

void CommandService::Release() {
  std::lock_guard guard(lock_);
  running_ = false;
  current_ = nullptr;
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
