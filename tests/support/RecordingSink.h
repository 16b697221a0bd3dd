#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "core/common/IProgressSink.h"

namespace kovra::test {

// Keeps every progress value it receives, in order; engines report from their workers, so the
// sink takes one report at a time. `onReport`, when set, sees each value after it is kept, under
// the same lock (a test stops a run or checks a value there). Read `values` once the run ended.
template <class T>
class RecordingSink final : public IProgressSink<T> {
 public:
  void Report(const T& value) override {
    std::lock_guard lock(mutex_);
    values.push_back(value);
    if (onReport) onReport(value);
  }

  std::vector<T> values;
  std::function<void(const T&)> onReport;

 private:
  std::mutex mutex_;
};

}  // namespace kovra::test
