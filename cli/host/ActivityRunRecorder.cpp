#include "cli/host/ActivityRunRecorder.h"

#include "core/activity/ActivityService.h"

namespace kovra {

void ActivityRunRecorder::TryRecord(const CliRunRecord& run) noexcept {
  // No cancellation token: a run that was canceled is recorded as canceled, not dropped.
  std::optional<std::string_view> error;
  if (run.errorMessage) error = *run.errorMessage;
  ActivityService::TryAppendBestEffort(run.workspaceRoot, run.args, run.startTicks, run.endTicks,
                                       run.exitCode, run.result, error);
}

}  // namespace kovra
