#include "core/activity/ActivityPruneResult.h"

#include <fmt/format.h>

namespace kovra {

std::string ActivityPruneResult::ToString() const {
  return fmt::format(
      "ActivityPruneResult {{ DeletedEntries = {}, EntriesRemaining = {}, "
      "DatabaseBytesBefore = {}, DatabaseBytesAfter = {}, PrunedPrefix = {}, "
      "RetainedFromId = {}, RetainedFromPrevHash = {}, PrunedUntilUtcTicks = {} }}",
      DeletedEntries, EntriesRemaining, DatabaseBytesBefore, DatabaseBytesAfter,
      PrunedPrefix ? "True" : "False", RetainedFromId, RetainedFromPrevHash, PrunedUntilUtcTicks);
}

}  // namespace kovra
