#include "core/repair/operations/RepairSourceCleanCheckResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSourceCleanCheckResult::ToString() const {
  return ManifestRecordText("RepairSourceCleanCheckResult")
      .Add("CheckedChunks", CheckedChunks)
      .Add("CheckedBytes", CheckedBytes)
      .Add("MissingChunks", MissingChunks)
      .Add("CorruptedChunks", CorruptedChunks)
      .Add("MissingSamples", MissingSamples)
      .Add("CorruptedSamples", CorruptedSamples)
      .Add("IsClean", IsClean())
      .Str();
}

}  // namespace kovra
