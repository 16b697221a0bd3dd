#pragma once

#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RepairSourceChunk.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/operations/RepairSourceCleanCheckResult.h"

namespace kovra {

// Checks that every chunk file of a repair source is present and intact (decompresses to the
// recorded length and hashes to its id), in parallel, before parity is computed over the files.
// Missing and damaged files are counted with up to 20 samples each, never thrown. Progress under
// stage CheckingSourceChunks comes from the worker threads, so the sink must be thread-safe.
class RepairSourceCleanVerifier {
 public:
  // ArgumentError "CAS root must not be null or empty." ("casRoot").
  explicit RepairSourceCleanVerifier(std::string casRoot);

  // Runs max(1, degreeOfParallelism) workers. OperationCanceledError when `stop` is requested
  // (never a dirty result); an unexpected failure of a worker stops the others and propagates.
  RepairSourceCleanCheckResult Verify(std::span<const RepairSourceChunk> sourceChunks,
                                      int degreeOfParallelism,
                                      IProgressSink<RepairProgress>* progress,
                                      std::stop_token stop = {}) const;

 private:
  std::string casRoot_;
};

}  // namespace kovra
