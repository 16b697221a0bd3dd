#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "gui/run/commands/CommandLine.h"
#include "gui/run/commands/CommandOutput.h"

namespace kovra::gui {

// The per-user log of what unattended autosave runs did: kovra/logs/autosave.log under the
// per-user data folder (the executable's folder when none is known), rotated into autosave.1.log
// (newest) .. autosave.5.log before an entry would carry it past 1 MiB. Entries are appended as
// UTF-8, each closed by one empty line, and are never read back. Any thread: entries are formatted
// on the caller's thread, and rotation and append run under the service's one lock, so entries of
// one process never interleave. Best effort: no operation throws; a failed write loses its entry.
class AutosaveLogService {
 public:
  static constexpr qsizetype kMaxEntryLength = 262'144;
  static constexpr qsizetype kKeepHead = 4'096;
  static constexpr std::int64_t kMaxLogBytes = 1'048'576;
  static constexpr int kArchives = 5;

  // An entry of the seven header lines. Absent values leave nothing after their label.
  void WriteMessage(std::optional<std::string_view> operation, std::optional<std::string_view> reason,
                    std::optional<std::string_view> workspace,
                    std::optional<std::string_view> space);
  // The header lines, the command's working folder and display form, the run id, exit code
  // ("(none)" when absent), cancelled flag and elapsed time, then "--- output ---" and one line
  // per tail item ("(no output)" for an empty tail).
  void WriteCommandResult(std::optional<std::string_view> operation,
                          std::optional<std::string_view> reason,
                          std::optional<std::string_view> workspace,
                          std::optional<std::string_view> space, const CommandLine& command,
                          const CommandResult& result);
  // The header lines, the command's two lines when one was running, then "--- exception ---"
  // and the failure's text.
  void WriteException(std::optional<std::string_view> operation,
                      std::optional<std::string_view> reason,
                      std::optional<std::string_view> workspace,
                      std::optional<std::string_view> space, std::exception_ptr error,
                      const CommandLine* command = nullptr);

  // A text of at most kMaxEntryLength UTF-16 units passes unchanged; a longer one keeps its first
  // 4,096 units, a marker and its last units, kMaxEntryLength in all.
  static QString LimitEntry(const QString& entry);
  // The log's path; archives sit beside it.
  static std::string GetLogPath();
  static std::string GetArchivePath(int number);
  // The seven header lines for the instant `utcTicks`, the local time shown with `offsetSeconds`.
  static QString CreateEntryHeader(std::int64_t utcTicks, int offsetSeconds,
                                   std::optional<std::string_view> operation,
                                   std::optional<std::string_view> reason,
                                   std::optional<std::string_view> workspace,
                                   std::optional<std::string_view> space);

 private:
  // Limits and terminates `entry`, then rotates if needed and appends it under the lock.
  void AppendEntry(const QString& entry) noexcept;

  std::mutex lock_;
};

}  // namespace kovra::gui
