#pragma once

#include <cstdint>
#include <string_view>

#include "core/common/IProgressSink.h"
#include "core/repair/operations/RepairProgress.h"

namespace kovra {

// Sends one progress update of a repair operation to an optional sink. Stateless.
class RepairProgressReport {
 public:
  // Nothing when `sink` is null.
  static void Send(IProgressSink<RepairProgress>* sink, RepairProgressStage stage,
                   std::string_view message, std::int64_t current = 0, std::int64_t total = 0,
                   std::int64_t currentBytes = 0, std::int64_t totalBytes = 0,
                   bool isFinal = false);
};

}  // namespace kovra
