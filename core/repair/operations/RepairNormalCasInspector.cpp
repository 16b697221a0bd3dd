#include "core/repair/operations/RepairNormalCasInspector.h"

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/stores/RepairChunkFileCheck.h"

namespace kovra {
namespace {

constexpr std::int64_t kInspectorStep = 256;
constexpr int kInspectorCompressionLevel = 4;

std::string StateText(RepairChunkFileCheck::State state) {
  switch (state) {
    case RepairChunkFileCheck::State::Missing:
      return "missing";
    case RepairChunkFileCheck::State::Corrupted:
      return "corrupted";
    case RepairChunkFileCheck::State::Ok:
      break;
  }
  return "ok";
}

}  // namespace

RepairNormalCasInspector::RepairNormalCasInspector(std::string casRoot)
    : casRoot_(std::move(casRoot)) {
  if (AsciiText::IsBlank(casRoot_)) {
    throw ArgumentError("CAS root must not be null or empty.", "casRoot");
  }
}

std::vector<RepairNormalCasChunkCheck> RepairNormalCasInspector::Inspect(
    std::span<const RepairSourceChunk> sourceChunks, IProgressSink<RepairProgress>* progress,
    std::stop_token stop) const {
  const ZstdCasChunkStore store(casRoot_, kInspectorCompressionLevel);
  std::vector<RepairNormalCasChunkCheck> checks;
  checks.reserve(sourceChunks.size());
  const auto count = static_cast<std::int64_t>(sourceChunks.size());
  std::int64_t totalBytes = 0;
  for (const RepairSourceChunk& chunk : sourceChunks) totalBytes += chunk.SourceChunkLength;
  RepairProgressReport::Send(progress, RepairProgressStage::InspectingNormalCas,
                             "inspecting normal CAS", 0, count, 0, totalBytes);

  std::int64_t done = 0;
  std::int64_t doneBytes = 0;
  for (const RepairSourceChunk& chunk : sourceChunks) {
    ThrowIfCancellationRequested(stop);
    auto outcome = RepairChunkFileCheck::Check(store, chunk, stop);
    checks.push_back({chunk, StateText(outcome.Kind), std::move(outcome.Reason)});
    ++done;
    doneBytes += chunk.SourceChunkLength;
    if (done % kInspectorStep == 0 || done == count) {
      RepairProgressReport::Send(progress, RepairProgressStage::InspectingNormalCas,
                                 "inspecting normal CAS", done, count, doneBytes, totalBytes);
    }
  }
  RepairProgressReport::Send(progress, RepairProgressStage::InspectingNormalCas,
                             "normal CAS inspected", done, count, doneBytes, totalBytes);
  return checks;
}

}  // namespace kovra
