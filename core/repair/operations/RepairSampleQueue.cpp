#include "core/repair/operations/RepairSampleQueue.h"

namespace kovra {

void RepairSampleQueue::EnqueueSample(std::string sample) {
  std::lock_guard lock(mutex_);
  if (samples_.size() < kCapacity) samples_.push_back(std::move(sample));
}

std::vector<std::string> RepairSampleQueue::Samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

}  // namespace kovra
