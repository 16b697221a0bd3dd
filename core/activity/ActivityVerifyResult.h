#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// The outcome of a verification of the activity log's hash chain. An immutable value compared
// member by member. The tick values are 0 when no entry was verified.
struct ActivityVerifyResult {
  bool IsOk = false;
  std::int64_t VerifiedEntries = 0;
  std::int64_t VerifiedFromUtcTicks = 0;   // start of the oldest entry verified
  std::int64_t VerifiedUntilUtcTicks = 0;  // start of the newest entry verified
  bool PrunedPrefix = false;
  std::string RetainedFromId;
  std::string RetainedFromPrevHash;
  std::string HeadId;
  std::string HeadHash;
  std::vector<std::string> Issues;  // one sentence per problem, in the order found

  std::string ToString() const;

  bool operator==(const ActivityVerifyResult&) const = default;
};

}  // namespace kovra
