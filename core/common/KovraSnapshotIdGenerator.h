#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// Makes snapshot ids: the UTC time with milliseconds ("20250301T142501007Z"), "_", and a
// version-7 UUID whose time field is the same millisecond. Ids of one key (workspace and space)
// are strictly increasing within the process, even within one millisecond or after the clock
// steps back: the last millisecond issued per key is kept process-wide and advanced by compare
// and exchange, so no lock is held while a caller waits for the clock. On the first use of a
// workspace and space the last value is learnt from the snapshot folders on disk. Any thread.
class KovraSnapshotIdGenerator {
 public:
  // Throws ArgumentError ("workspaceRoot" or "spaceName") for blank arguments.
  static std::string CreateForWorkspace(std::string_view workspaceRoot, std::string_view spaceName);
  // An id unique within the process for `key`; `seed`, when given, runs first and may add the
  // key's starting value through SeedKey.
  static std::string CreateForKey(const std::string& key,
                                  const std::function<void()>& seed = nullptr);

  // Adds `key` with `lastUnixMilliseconds` unless the key is already known.
  static void SeedKey(const std::string& key, std::int64_t lastUnixMilliseconds);
  // The Unix milliseconds of a snapshot folder name whose first 19 characters are an id's
  // timestamp, or no result.
  static std::optional<std::int64_t> TryParseTimestampMilliseconds(std::string_view name);
  // The id text for a millisecond.
  static std::string FormatId(std::int64_t unixMilliseconds);
};

}  // namespace kovra
