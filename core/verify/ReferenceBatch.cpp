/*
 * Gathers file references into a map for lookup and a list that keeps first-seen order; both hold
 * the same hashes. Add does not test IsFull, so the caller has to.
 */
#include "core/verify/ReferenceBatch.h"

#include <fmt/format.h>

namespace kovra {

void ReferenceBatch::Add(const std::string& contentHash, std::int64_t size,
                         const std::string& relativePath, RefCheckState& state) {
  if (order_.empty()) {
    contents_.reserve(kBatchSize);
    order_.reserve(kBatchSize);
  }
  const auto [it, added] = contents_.try_emplace(contentHash, ContentInfo{size, relativePath});
  if (added) {
    order_.push_back(contentHash);
  } else if (it->second.ExpectedBytes != size) {
    state.Record(RefCheckState::Kind::InconsistentFileBytes,
                 fmt::format("{} bytes={} vs {} (e.g. {} / {})", contentHash,
                             it->second.ExpectedBytes, size, it->second.SampleRel, relativePath));
  }
}

const ReferenceBatch::ContentInfo* ReferenceBatch::Find(const std::string& contentHash) const {
  const auto found = contents_.find(contentHash);
  return found == contents_.end() ? nullptr : &found->second;
}

}  // namespace kovra
