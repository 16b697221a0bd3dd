#include "core/repair/operations/RepairProgressReport.h"

#include <string>

namespace kovra {

void RepairProgressReport::Send(IProgressSink<RepairProgress>* sink, RepairProgressStage stage,
                                std::string_view message, std::int64_t current, std::int64_t total,
                                std::int64_t currentBytes, std::int64_t totalBytes, bool isFinal) {
  if (!sink) return;
  sink->Report(RepairProgress{stage, current, total, currentBytes, totalBytes, std::string(message),
                              isFinal});
}

}  // namespace kovra
