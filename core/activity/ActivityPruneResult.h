#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// The outcome of one prune of the activity log. An immutable value compared member by member.
struct ActivityPruneResult {
  std::int64_t DeletedEntries = 0;
  std::int64_t EntriesRemaining = 0;
  std::int64_t DatabaseBytesBefore = 0;
  std::int64_t DatabaseBytesAfter = 0;
  bool PrunedPrefix = false;         // the log now lacks its beginning
  std::string RetainedFromId;        // oldest entry kept
  std::string RetainedFromPrevHash;  // that entry's prev_hash
  std::int64_t PrunedUntilUtcTicks = 0;  // largest start time ever pruned

  std::string ToString() const;

  bool operator==(const ActivityPruneResult&) const = default;
};

}  // namespace kovra
