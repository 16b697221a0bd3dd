#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kovra {

// The hash that stands for "no entry": the previous hash of the first entry of a log (new,
// cleared) and the head hash of a log nothing was appended to.
inline constexpr std::string_view kActivityZeroHash =
    "0000000000000000000000000000000000000000000000000000000000000000";

// One recorded command run: one row of activity_entries. An immutable value; members compare in
// declaration order, texts byte for byte, and an absent error message differs from an empty one.
struct ActivityEntry {
  std::string Id;  // version-7 UUID, 36 lower-case characters with hyphens
  std::int64_t StartedUtcTicks = 0;
  std::int64_t EndedUtcTicks = 0;
  std::int64_t DurationMs = 0;
  std::string CommandLine;  // sanitised
  std::string Result;       // "success", "failed", "canceled" or "fatal"
  std::int32_t ExitCode = 0;
  std::optional<std::string> ErrorMessage;
  std::string PrevHash;   // entry hash of the entry before, or the zero hash
  std::string EntryHash;  // 64 lower-case hexadecimal digits

  // The id without hyphens, cut to `chars` digits; empty for `chars` below 1.
  std::string ShortId(int chars) const;
  // "ActivityEntry { Id = ..., StartedUtcTicks = ..., ... }".
  std::string ToString() const;

  bool operator==(const ActivityEntry&) const = default;
};

}  // namespace kovra
