#include "core/activity/ActivityVerifyResult.h"

#include <fmt/format.h>

namespace kovra {

std::string ActivityVerifyResult::ToString() const {
  // The issues are summarised by their number; the command prints them one per line.
  return fmt::format(
      "ActivityVerifyResult {{ IsOk = {}, VerifiedEntries = {}, VerifiedFromUtcTicks = {}, "
      "VerifiedUntilUtcTicks = {}, PrunedPrefix = {}, RetainedFromId = {}, "
      "RetainedFromPrevHash = {}, HeadId = {}, HeadHash = {}, Issues = [{} issues] }}",
      IsOk ? "True" : "False", VerifiedEntries, VerifiedFromUtcTicks, VerifiedUntilUtcTicks,
      PrunedPrefix ? "True" : "False", RetainedFromId, RetainedFromPrevHash, HeadId, HeadHash,
      Issues.size());
}

}  // namespace kovra
