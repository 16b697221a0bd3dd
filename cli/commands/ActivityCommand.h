#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/host/ICliCommand.h"
#include "core/activity/ActivityEntry.h"
#include "core/activity/ActivitySettings.h"

namespace kovra {

// "kovra activity": the user's view of the workspace's activity log (status, list, show, prune,
// settings, verify, clear), printed as fixed-label blocks on standard output. Works on the
// workspace in the current directory only (parents are not searched) and takes no repository
// lock, so it can inspect the log while another run holds the lock. All work goes through
// ActivityService. Exit codes: 0, 2 usage, 4 not a workspace or no such entry, 6 the chain is
// damaged, 130 canceled, else the classified failure.
class ActivityCommand final : public ICliCommand {
 public:
  std::string_view Name() const override { return "activity"; }
  std::string_view Summary() const override;
  std::string_view Usage() const override;
  bool NeedsRepositoryLock() const override { return false; }
  int Run(const std::vector<std::string>& args, std::stop_token stop) override;

  struct ParsedListOptions {
    int Skip = 0;
    int Limit = 0;
    std::optional<std::int64_t> SinceUtcTicks;
    std::optional<std::int64_t> UntilUtcTicksExclusive;
    std::optional<int> ExitCode;  // set when parsing failed (its message was written)
  };

  // --skip, --limit, --since and --until; a later occurrence replaces an earlier one.
  static ParsedListOptions ParseListOptions(const std::vector<std::string>& args,
                                            const ActivitySettings& settings);
  // "@N" with N a plain run of decimal digits.
  static std::optional<int> TryParseAtIndex(std::string_view selector);
  // 4 to 36 characters, each a hexadecimal digit or "-".
  static bool LooksLikeUuidSelector(std::string_view selector);
  // Local time "yyyy-MM-dd HH:mm:ss.fff".
  static std::string FormatLocalTimestamp(std::int64_t utcTicks);
  // "yyyy-MM-ddTHH:mm:ss.fffZ", or "-" for ticks of 0 or less.
  static std::string FormatUtcTicks(std::int64_t utcTicks);
  // A date (local midnight; the next day's when `isUntil`) or a date and time with an optional
  // offset (local time without one), as UTC ticks; no result when the text is not one.
  static std::optional<std::int64_t> TryParseDate(std::string_view text, bool isUntil);

 private:
  int RunStatus(const std::string& root, const std::vector<std::string>& args,
                std::stop_token stop);
  int RunList(const std::string& root, const std::vector<std::string>& args,
              std::stop_token stop);
  int RunShow(const std::string& root, const std::vector<std::string>& args,
              std::stop_token stop);
  int RunPrune(const std::string& root, const std::vector<std::string>& args,
               std::stop_token stop);
  int RunSettings(const std::string& root, const std::vector<std::string>& args,
                  std::stop_token stop);
  int RunVerify(const std::string& root, const std::vector<std::string>& args,
                std::stop_token stop);
  int RunClear(const std::string& root, const std::vector<std::string>& args,
               std::stop_token stop);
  int UnknownSubcommand(std::string_view word) const;
  int UnknownOption(std::string_view word) const;
  static void PrintEntry(const ActivityEntry& entry, int shortIdChars);
};

}  // namespace kovra
