#include "core/repair/operations/RepairRunChunkResult.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairRunChunkResult::ToString() const {
  return ManifestRecordText("RepairRunChunkResult")
      .Add("SourceChunkHash", SourceChunkHash)
      .Add("SourceChunkLength", SourceChunkLength)
      .Add("OldState", OldState)
      .Add("Recoverable", Recoverable)
      .Add("Repaired", Repaired)
      .Add("Reason", Reason)
      .Str();
}

}  // namespace kovra
