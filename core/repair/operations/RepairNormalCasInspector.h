#pragma once

#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/repair/codec/RepairSourceChunk.h"
#include "core/repair/operations/RepairProgress.h"
#include "core/repair/stores/RepairNormalCasChunkCheck.h"

namespace kovra {

// Classifies each chunk file of a repair source, one after another, as "ok", "missing" or
// "corrupted" with the reason, so a repair run knows which files to rebuild. Reads only.
// Progress under stage InspectingNormalCas, on the caller's thread.
class RepairNormalCasInspector {
 public:
  // ArgumentError "CAS root must not be null or empty." ("casRoot").
  explicit RepairNormalCasInspector(std::string casRoot);

  // One check per chunk, in the order given. OperationCanceledError when `stop` is requested.
  std::vector<RepairNormalCasChunkCheck> Inspect(std::span<const RepairSourceChunk> sourceChunks,
                                                 IProgressSink<RepairProgress>* progress,
                                                 std::stop_token stop = {}) const;

 private:
  std::string casRoot_;
};

}  // namespace kovra
