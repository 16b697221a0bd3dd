/*
 * Renders the result as one line for display; the doubled braces are fmt's escape for literal
 * ones.
 */
#include "core/activity/ActivityClearResult.h"

#include <fmt/format.h>

namespace kovra {

std::string ActivityClearResult::ToString() const {
  return fmt::format(
      "ActivityClearResult {{ DeletedEntries = {}, ActivityEpoch = {}, DatabaseBytesAfter = {} }}",
      DeletedEntries, ActivityEpoch, DatabaseBytesAfter);
}

}  // namespace kovra
