#include "core/repair/operations/RepairSourceCleanVerifier.h"

#include <atomic>

#include "core/cas/ZstdCasChunkStore.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/repair/operations/RepairProgressReport.h"
#include "core/repair/operations/RepairSampleQueue.h"
#include "core/repair/stores/RepairChunkFileCheck.h"

namespace kovra {
namespace {

constexpr std::int64_t kCleanCheckStep = 256;
// Only loading is used; the level is that of a default store.
constexpr int kCleanCheckCompressionLevel = 4;

}  // namespace

RepairSourceCleanVerifier::RepairSourceCleanVerifier(std::string casRoot)
    : casRoot_(std::move(casRoot)) {
  if (AsciiText::IsBlank(casRoot_)) {
    throw ArgumentError("CAS root must not be null or empty.", "casRoot");
  }
}

RepairSourceCleanCheckResult RepairSourceCleanVerifier::Verify(
    std::span<const RepairSourceChunk> sourceChunks, int degreeOfParallelism,
    IProgressSink<RepairProgress>* progress, std::stop_token stop) const {
  const ZstdCasChunkStore store(casRoot_, kCleanCheckCompressionLevel);
  const auto count = static_cast<std::int64_t>(sourceChunks.size());
  std::int64_t totalBytes = 0;
  for (const RepairSourceChunk& chunk : sourceChunks) totalBytes += chunk.SourceChunkLength;
  RepairProgressReport::Send(progress, RepairProgressStage::CheckingSourceChunks,
                             "checking source chunks", 0, count, 0, totalBytes);

  std::atomic<std::int64_t> next{0};
  std::atomic<std::int64_t> started{0};
  std::atomic<std::int64_t> startedBytes{0};
  std::atomic<std::int64_t> missing{0};
  std::atomic<std::int64_t> corrupted{0};
  RepairSampleQueue missingSamples;
  RepairSampleQueue corruptedSamples;
  {
    WorkerGroup workers("repair clean check", stop);
    workers.StartMany(std::max(1, degreeOfParallelism), [&](std::stop_token token) {
      for (std::int64_t i = next++; i < count; i = next++) {
        ThrowIfCancellationRequested(token);
        const RepairSourceChunk& chunk = sourceChunks[static_cast<std::size_t>(i)];
        const std::int64_t done = ++started;
        const std::int64_t bytes = startedBytes += chunk.SourceChunkLength;
        if (done % kCleanCheckStep == 0 || done == count) {
          RepairProgressReport::Send(progress, RepairProgressStage::CheckingSourceChunks,
                                     "checking source chunks", done, count, bytes, totalBytes);
        }
        auto outcome = RepairChunkFileCheck::Check(store, chunk, token);
        if (outcome.Kind == RepairChunkFileCheck::State::Missing) {
          ++missing;
          missingSamples.EnqueueSample(std::move(outcome.Sample));
        } else if (outcome.Kind == RepairChunkFileCheck::State::Corrupted) {
          ++corrupted;
          corruptedSamples.EnqueueSample(std::move(outcome.Sample));
        }
      }
    });
    workers.Join();
  }
  ThrowIfCancellationRequested(stop);
  RepairProgressReport::Send(progress, RepairProgressStage::CheckingSourceChunks,
                             "source chunks checked", started, count, startedBytes, totalBytes);

  RepairSourceCleanCheckResult result;
  result.CheckedChunks = started;
  result.CheckedBytes = startedBytes;
  result.MissingChunks = missing;
  result.CorruptedChunks = corrupted;
  result.MissingSamples = missingSamples.Samples();
  result.CorruptedSamples = corruptedSamples.Samples();
  return result;
}

}  // namespace kovra
