#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/activity/ActivityClearResult.h"
#include "core/activity/ActivityEntry.h"
#include "core/activity/ActivityPruneResult.h"
#include "core/activity/ActivitySettings.h"
#include "core/activity/ActivityStatus.h"
#include "core/activity/ActivityVerifyResult.h"

namespace kovra {

// The one door to a workspace's activity log. The program's entry hands it every finished run
// (TryAppendBestEffort), which records it when the settings switch recording on: the arguments
// become one sanitised line that hides snapshot messages and note texts (SensitiveOptions), the
// entry gets a version-7 id from its start time and is linked into a hash chain (each entry holds
// the hash of the one before and its own hash over all its fields). The activity command lists,
// shows, prunes, clears and verifies the log through it.
//
// Stateless: every call opens its own ActivityDb and connections and closes them before it
// returns; callable from any thread. Every operation but TryAppendBestEffort first initialises
// the log (folder, settings file, database) and lets failures pass on: ArgumentError for a blank
// workspace root ("workspaceRoot") or a bad argument, InvalidDataError for a database of another
// schema version, SqliteError and IoError for the storage, OperationCanceledError when `stop` is
// requested. Times are UTC ticks.
class ActivityService {
 public:
  // Creates .kovra/activity, the settings file when missing and activity.db with its schema and
  // meta keys when missing. Init calls this for a new workspace; it needs no repository lock.
  static void EnsureInitialized(std::string_view workspaceRoot, std::stop_token stop = {});
  static ActivitySettings LoadSettingsOrDefault(std::string_view workspaceRoot);

  // Records one finished run when the workspace's .kovra exists and recording is enabled; does
  // nothing (not even create the activity folder) otherwise. `arguments` are the process
  // arguments without the program name. Never fails: a recording that cannot be made is dropped.
  static void TryAppendBestEffort(std::string_view workspaceRoot,
                                  const std::vector<std::string>& arguments,
                                  std::int64_t startedUtcTicks, std::int64_t endedUtcTicks,
                                  int exitCode, std::string_view result,
                                  std::optional<std::string_view> errorMessage,
                                  std::stop_token stop = {}) noexcept;

  // Newest first; `skip` below 0 counts as 0 and `limit` is clamped to 1..MaxListLimit.
  static std::vector<ActivityEntry> ListEntries(std::string_view workspaceRoot, int skip,
                                                int limit, std::optional<std::int64_t> since,
                                                std::optional<std::int64_t> untilExclusive,
                                                std::stop_token stop = {});
  // Index 0 is the newest entry; a negative index is an ArgumentOutOfRangeError ("index").
  static std::optional<ActivityEntry> GetEntryByIndex(std::string_view workspaceRoot, int index,
                                                      std::stop_token stop = {});
  // At most two matches: two mean the text is ambiguous.
  static std::vector<ActivityEntry> FindEntriesByIdOrPrefix(std::string_view workspaceRoot,
                                                            std::string_view idOrPrefix,
                                                            std::stop_token stop = {});
  static ActivityStatus GetStatus(std::string_view workspaceRoot, std::stop_token stop = {});
  static ActivityPruneResult Prune(std::string_view workspaceRoot, std::stop_token stop = {});
  // Recomputes every hash and follows the chain from the first kept entry to the head. What it
  // finds becomes issue sentences in the result; it never fails because of them.
  static ActivityVerifyResult Verify(std::string_view workspaceRoot, std::stop_token stop = {});
  static ActivityClearResult Clear(std::string_view workspaceRoot, std::stop_token stop = {});

  // The entry's hash over a fixed domain text and its nine fields: 64 lower-case hex digits.
  static std::string ComputeEntryHash(const ActivityEntry& entry);
  // The recorded form of the arguments: messages and note texts hidden, each argument cleaned to
  // one line and quoted when needed, the whole cut to `maxChars` characters. "help" for none.
  static std::string BuildCommandLine(const std::vector<std::string>& arguments, int maxChars);
  // One cleaned line cut to `maxChars`; empty for a blank message or a limit of 0.
  static std::string SanitizeErrorMessage(std::optional<std::string_view> message, int maxChars);
};

}  // namespace kovra
