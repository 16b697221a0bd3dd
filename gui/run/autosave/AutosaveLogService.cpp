#include "gui/run/autosave/AutosaveLogService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <span>

#include <fmt/format.h>

#include "core/common/AsciiText.h"
#include "core/common/CrashReportFiles.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FileErrors.h"
#include "core/common/fs/UniqueFd.h"
#include "core/common/UtcTicks.h"
#include "gui/run/commands/CommandLineFormatter.h"
#include "gui/common/UserDataFolders.h"

namespace kovra::gui {

namespace {

const QString kTruncationMarker =
    QStringLiteral("\n--- entry truncated; keeping header and trailing output ---\n");

QString Text(std::optional<std::string_view> value) {
  return value ? QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size())) : QString();
}

// "2025-03-01T14:05:09.1234567+09:00": the instant moved by the offset, then the offset.
std::string FormatLocal(std::int64_t utcTicks, int offsetSeconds) {
  std::string text = UtcTicks::FormatRoundTrip(
      utcTicks + static_cast<std::int64_t>(offsetSeconds) * UtcTicks::kTicksPerSecond);
  text.pop_back();  // the "Z"
  const int minutes = std::abs(offsetSeconds) / 60;
  return text + fmt::format("{}{:02}:{:02}", offsetSeconds < 0 ? '-' : '+', minutes / 60,
                            minutes % 60);
}

int LocalOffsetSeconds(std::int64_t utcTicks) {
  const std::time_t seconds = static_cast<std::time_t>(UtcTicks::ToUnixMilliseconds(utcTicks) / 1000);
  std::tm local{};
  return ::localtime_r(&seconds, &local) ? static_cast<int>(local.tm_gmtoff) : 0;
}

// "WorkingDirectory: " and "Command: ", each with its line feed.
QString CommandLines(const CommandLine& command) {
  return QStringLiteral("WorkingDirectory: ") + command.WorkingDirectory.value_or(QString()) +
         QStringLiteral("\nCommand: ") + command.FileName + QLatin1Char(' ') +
         CommandLineFormatter::Format(command.ArgumentList) + QLatin1Char('\n');
}

QString KindName(CommandOutputKind kind) {
  switch (kind) {
    case CommandOutputKind::StdOut:
      return QStringLiteral("StdOut");
    case CommandOutputKind::StdErr:
      return QStringLiteral("StdErr");
    case CommandOutputKind::System:
      return QStringLiteral("System");
  }
  return QString::number(static_cast<int>(kind));
}

// An output record's time in the header's local form, with the record's own offset.
QString FormatStamp(const QDateTime& stamp) {
  const std::int64_t ticks = UtcTicks::FromUnixMilliseconds(stamp.toMSecsSinceEpoch());
  return QString::fromStdString(FormatLocal(ticks, stamp.offsetFromUtc()));
}

std::int64_t SizeOf(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

void RotateIfNeeded(std::int64_t entryBytes) {
  const std::string log = AutosaveLogService::GetLogPath();
  const std::int64_t size = SizeOf(log);
  if (size < 0 || size + entryBytes <= AutosaveLogService::kMaxLogBytes) return;
  DurableFiles::RemoveQuietly(AutosaveLogService::GetArchivePath(AutosaveLogService::kArchives));
  for (int n = AutosaveLogService::kArchives - 1; n >= 1; --n) {
    const std::string from = AutosaveLogService::GetArchivePath(n);
    if (DurableFiles::Exists(from)) {
      DurableFiles::RenameNoReplace(from, AutosaveLogService::GetArchivePath(n + 1));
    }
  }
  DurableFiles::RenameNoReplace(log, AutosaveLogService::GetArchivePath(1));
}

void Append(const std::string& path, const QByteArray& bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.IsOpen()) FileErrors::ThrowForErrno(errno, "open the autosave log", path);
  DurableFiles::WriteAll(
      fd.Get(),
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                static_cast<size_t>(bytes.size())),
      path);
  DurableFiles::Close(fd, path);
}

}  // namespace

void AutosaveLogService::WriteMessage(std::optional<std::string_view> operation,
                                      std::optional<std::string_view> reason,
                                      std::optional<std::string_view> workspace,
                                      std::optional<std::string_view> space) {
  try {
    const std::int64_t now = UtcTicks::Now();
    AppendEntry(CreateEntryHeader(now, LocalOffsetSeconds(now), operation, reason, workspace, space));
  } catch (...) {
  }
}

void AutosaveLogService::WriteCommandResult(std::optional<std::string_view> operation,
                                            std::optional<std::string_view> reason,
                                            std::optional<std::string_view> workspace,
                                            std::optional<std::string_view> space,
                                            const CommandLine& command,
                                            const CommandResult& result) {
  try {
    const std::int64_t now = UtcTicks::Now();
    QString entry =
        CreateEntryHeader(now, LocalOffsetSeconds(now), operation, reason, workspace, space);
    entry += CommandLines(command);
    entry += QStringLiteral("RunId: ") + result.RunId.toString(QUuid::WithoutBraces) +
             QStringLiteral("\nExitCode: ") +
             (result.ExitCode ? QString::number(*result.ExitCode) : QStringLiteral("(none)")) +
             QStringLiteral("\nCanceled: ") +
             (result.WasCancelled ? QStringLiteral("True") : QStringLiteral("False")) +
             QStringLiteral("\nElapsed: ") + CommandLineFormatter::FormatElapsed(result.Elapsed) +
             QStringLiteral("\n\n--- output ---\n");
    if (result.Tail.empty()) entry += QStringLiteral("(no output)\n");
    for (const CommandOutput& output : result.Tail) {
      entry += QLatin1Char('[') + FormatStamp(output.Timestamp) + QStringLiteral("] [") +
               KindName(output.Kind) + QStringLiteral("] ") + output.Text + QLatin1Char('\n');
    }
    AppendEntry(entry);
  } catch (...) {
  }
}

void AutosaveLogService::WriteException(std::optional<std::string_view> operation,
                                        std::optional<std::string_view> reason,
                                        std::optional<std::string_view> workspace,
                                        std::optional<std::string_view> space,
                                        std::exception_ptr error, const CommandLine* command) {
  try {
    const std::int64_t now = UtcTicks::Now();
    QString entry =
        CreateEntryHeader(now, LocalOffsetSeconds(now), operation, reason, workspace, space);
    if (command) entry += CommandLines(*command);
    entry += QStringLiteral("\n--- exception ---\n");
    entry += QString::fromStdString(CrashReportFiles::DescribeFailure(error));
    AppendEntry(entry);
  } catch (...) {
  }
}

QString AutosaveLogService::LimitEntry(const QString& entry) {
  if (entry.size() <= kMaxEntryLength) return entry;
  const qsizetype tail = kMaxEntryLength - kKeepHead - kTruncationMarker.size();
  return entry.left(kKeepHead) + kTruncationMarker + entry.right(tail);
}

std::string AutosaveLogService::GetLogPath() {
  std::string base = UserDataFolders::LocalData();
  if (AsciiText::IsBlank(base)) base = UserDataFolders::ExecutableFolder();
  return UserDataFolders::Join(base, "kovra/logs/autosave.log");
}

std::string AutosaveLogService::GetArchivePath(int number) {
  const std::string log = GetLogPath();
  return log.substr(0, log.size() - 4) + "." + std::to_string(number) + ".log";
}

QString AutosaveLogService::CreateEntryHeader(std::int64_t utcTicks, int offsetSeconds,
                                              std::optional<std::string_view> operation,
                                              std::optional<std::string_view> reason,
                                              std::optional<std::string_view> workspace,
                                              std::optional<std::string_view> space) {
  return QStringLiteral("=== Autosave log ===\nLocal: ") +
         QString::fromStdString(FormatLocal(utcTicks, offsetSeconds)) + QStringLiteral("\nUTC: ") +
         QString::fromStdString(UtcTicks::FormatRoundTrip(utcTicks)) +
         QStringLiteral("\nOperation: ") + Text(operation) + QStringLiteral("\nReason: ") +
         Text(reason) + QStringLiteral("\nWorkspace: ") + Text(workspace) +
         QStringLiteral("\nSpace: ") + Text(space) + QStringLiteral("\n");
}

void AutosaveLogService::AppendEntry(const QString& entry) noexcept {
  try {
    QString text = LimitEntry(entry);
    if (!text.endsWith(u'\n')) text += u'\n';
    text += u'\n';
    const QByteArray bytes = text.toUtf8();
    const std::lock_guard guard(lock_);
    const std::string log = GetLogPath();
    DurableFiles::EnsureDirectories(DurableFiles::ParentOf(log));
    RotateIfNeeded(bytes.size());
    Append(log, bytes);
  } catch (...) {
    // Best effort: the autosave run goes on without its log entry.
  }
}

}  // namespace kovra::gui
