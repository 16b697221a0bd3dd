#include "core/restore/RestoreUndoOutcome.h"

#include <algorithm>

namespace kovra {

void RestoreUndoTally::AddSetAside(std::string relativePath, std::string why) {
  const std::lock_guard lock(lock_);
  ++setAsideCount_;
  if (setAside_.size() < RestoreUndoOutcome::kListed) {
    setAside_.push_back({std::move(relativePath), std::move(why)});
  }
}

void RestoreUndoTally::AddFailure(std::string fullPath, std::string message) {
  const std::lock_guard lock(lock_);
  failures_.fetch_add(1, std::memory_order_relaxed);
  if (failed_.size() < RestoreUndoOutcome::kListed) {
    failed_.push_back({std::move(fullPath), std::move(message)});
  }
}

void RestoreUndoTally::Into(RestoreUndoOutcome& outcome) {
  const std::lock_guard lock(lock_);
  outcome.MovedBack += movedBack_.exchange(0);
  outcome.Removed += removed_.exchange(0);
  outcome.Kept += kept_.exchange(0);
  outcome.SetAsideCount += std::exchange(setAsideCount_, 0);
  for (auto& entry : setAside_) {
    if (outcome.SetAside.size() < RestoreUndoOutcome::kListed)
      outcome.SetAside.push_back(std::move(entry));
  }
  setAside_.clear();
  std::sort(outcome.SetAside.begin(), outcome.SetAside.end(),
            [](const auto& a, const auto& b) { return a.Path < b.Path; });
  outcome.FailureCount += failures_.exchange(0);
  for (auto& entry : failed_) {
    if (outcome.Failures.size() < RestoreUndoOutcome::kListed)
      outcome.Failures.push_back(std::move(entry));
  }
  failed_.clear();
  std::sort(outcome.Failures.begin(), outcome.Failures.end(),
            [](const auto& a, const auto& b) { return a.Path < b.Path; });
}

}  // namespace kovra
