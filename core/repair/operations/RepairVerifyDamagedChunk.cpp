#include "core/repair/operations/RepairVerifyDamagedChunk.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairVerifyDamagedChunk::ToString() const {
  return ManifestRecordText("RepairVerifyDamagedChunk")
      .Add("ChunkHash", ChunkHash)
      .Add("State", State)
      .Add("Reason", Reason)
      .Add("Rebuildable", Rebuildable)
      .Str();
}

}  // namespace kovra
