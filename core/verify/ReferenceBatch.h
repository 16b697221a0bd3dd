#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/verify/RefCheckState.h"

namespace kovra {

// The file references of one batch of a verification's tree walk, keyed by content hash (at most
// kBatchSize distinct hashes), in first-seen order; each hash keeps the size and path of the
// first file entry that referred to it. Filled on the walking thread, then handed whole to a
// reference check.
class ReferenceBatch {
 public:
  static constexpr std::size_t kBatchSize = 512;

  struct ContentInfo {
    std::int64_t ExpectedBytes = 0;
    std::string SampleRel;
  };

  // Adds a file's reference. A hash already in the batch with another size counts as
  // "inconsistent_file_bytes" in `state`; the batch keeps the first entry's size and path.
  void Add(const std::string& contentHash, std::int64_t size, const std::string& relativePath,
           RefCheckState& state);

  std::size_t Size() const noexcept { return order_.size(); }
  bool IsFull() const noexcept { return order_.size() >= kBatchSize; }
  const std::vector<std::string>& Hashes() const noexcept { return order_; }
  // The info of a hash of the batch; null for any other hash.
  const ContentInfo* Find(const std::string& contentHash) const;

 private:
  std::unordered_map<std::string, ContentInfo> contents_;
  std::vector<std::string> order_;
};

}  // namespace kovra
