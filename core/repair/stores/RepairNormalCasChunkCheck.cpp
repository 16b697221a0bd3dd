#include "core/repair/stores/RepairNormalCasChunkCheck.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairNormalCasChunkCheck::ToString() const {
  return ManifestRecordText("RepairNormalCasChunkCheck")
      .Add("SourceChunk", SourceChunk.ToString())
      .Add("State", State)
      .Add("Reason", Reason)
      .Add("IsDamaged", IsDamaged())
      .Str();
}

}  // namespace kovra
