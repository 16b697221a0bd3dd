/*
 * Renders one data slot as record text; the virtual-zero flag comes last and tells an empty slot
 * from a chunk file.
 */
#include "core/repair/codec/RdpRepairPlanMember.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RdpRepairPlanMember::ToString() const {
  return ManifestRecordText("RdpRepairPlanMember")
      .Add("MemberIndex", MemberIndex)
      .Add("ChunkHash", ChunkHash)
      .Add("SourceLength", SourceLength)
      .Add("CompressedLength", CompressedLength)
      .Add("IsVirtualZero", IsVirtualZero)
      .Str();
}

}  // namespace kovra
