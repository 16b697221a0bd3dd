#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/repair/operations/RepairProgressStage.h"

namespace kovra {

// One progress update of a repair operation, passed by value to the caller's sink (an
// IProgressSink<RepairProgress>), possibly from worker threads. Counts are 0 when not given.
struct RepairProgress {
  RepairProgressStage Stage = RepairProgressStage::Starting;
  std::int64_t Current = 0;
  std::int64_t Total = 0;
  std::int64_t CurrentBytes = 0;
  std::int64_t TotalBytes = 0;
  std::optional<std::string> Message;  // shown, trimmed, instead of the stage's label
  bool IsFinal = false;  // the last update of an operation: shown at once, never throttled

  // The words a progress line starts with: the trimmed Message unless it is blank, else the
  // stage's label.
  std::string DisplayLabel() const;
  // Final updates and updates of stage Completed bypass the display's time throttle.
  bool BypassesThrottle() const noexcept {
    return IsFinal || Stage == RepairProgressStage::Completed;
  }

  bool operator==(const RepairProgress&) const = default;
};

}  // namespace kovra
