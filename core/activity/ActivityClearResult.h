#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// The outcome of clearing the activity log. An immutable value compared member by member.
struct ActivityClearResult {
  std::int64_t DeletedEntries = 0;
  std::string ActivityEpoch;  // the new activity_epoch
  std::int64_t DatabaseBytesAfter = 0;  // after checkpoint and vacuum

  std::string ToString() const;

  bool operator==(const ActivityClearResult&) const = default;
};

}  // namespace kovra
