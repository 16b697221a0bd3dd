#pragma once

#include "cli/host/ICliRunRecorder.h"

namespace kovra {

// Hands every finished run of `kovra` to the workspace's activity log (ActivityService), which
// records it only when the workspace's settings switch recording on. Called by the host on the
// main thread after the repository lock was released; never throws.
class ActivityRunRecorder final : public ICliRunRecorder {
 public:
  void TryRecord(const CliRunRecord& run) noexcept override;
};

}  // namespace kovra
