#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kovra {

// The activity log's settings, kept per workspace in .kovra/activity/settings.json. The file is
// hand-editable and the desktop program rewrites its "enabled" value, so reading is tolerant and
// never fails: a missing or broken file means the defaults, and each value of the wrong kind or out
// of its range falls back to its own default. Keys are matched exactly (case-sensitive). A plain
// value type; all functions are thread-safe.
struct ActivitySettings {
  bool Enabled = false;
  std::int32_t MaxCommandLineChars = 256;      // 32..4096
  std::int32_t MaxErrorMessageChars = 512;     // 0..8192
  std::int32_t RetentionDays = 180;            // 0..36500; 0 switches age pruning off
  std::int32_t MaxEntries = 100000;            // 1..10,000,000
  std::int64_t MaxDatabaseBytes = 134217728;   // 1 MiB..1 TiB
  std::int32_t DefaultListLimit = 50;          // 1..MaxListLimit
  std::int32_t MaxListLimit = 500;             // 1..10000
  std::int32_t ShortIdChars = 12;              // 4..36
  bool PruneOnAppend = true;
  std::string FailureMode = "bestEffort";      // the only mode there is

  // The text written when the file is missing: 291 characters, written with a UTF-8 byte-order mark.
  static const std::string_view kTemplate;

  static ActivitySettings CreateDefault() { return {}; }
  // The normalised settings of the workspace's file, or the defaults when it is missing or broken.
  // Fails for a blank root (ArgumentError "workspaceRoot") and with RefusedFileError for a file
  // that is a link, not a regular file or oversized; never because of the file's content.
  static ActivitySettings LoadOrDefault(std::string_view workspaceRoot);
  // Writes the template when the file is missing (never replacing a file that exists, even one
  // created concurrently) and gives the settings in effect. Creates the activity folder when
  // needed. Write failures pass on as IoError; cancellation as OperationCanceledError.
  static ActivitySettings EnsureFile(std::string_view workspaceRoot, std::stop_token stop = {});
  // The settings as written in `text` (defaults for what is missing or unusable, not normalised),
  // or no result when the text is blank, not one JSON object, or not well-formed.
  static std::optional<ActivitySettings> TryParse(std::string_view text);
  // A copy with every value inside its range.
  static ActivitySettings Normalize(const ActivitySettings& settings);
};

}  // namespace kovra
