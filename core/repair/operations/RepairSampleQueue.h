#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace kovra {

// The first samples of a kind of damage that the clean check's workers find, kept for the report:
// at most kCapacity, later ones dropped. Thread-safe.
class RepairSampleQueue {
 public:
  static constexpr std::size_t kCapacity = 20;

  // Adds `sample` at the end unless the queue is full.
  void EnqueueSample(std::string sample);
  // The samples in the order they were added.
  std::vector<std::string> Samples() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> samples_;
};

}  // namespace kovra
