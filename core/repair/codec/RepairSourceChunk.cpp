/*
 * Renders a source chunk as record text in declaration order; CompressedLength is added even while
 * it is still 0, that is, not yet measured.
 */
#include "core/repair/codec/RepairSourceChunk.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSourceChunk::ToString() const {
  return ManifestRecordText("RepairSourceChunk")
      .Add("SourceChunkHash", SourceChunkHash)
      .Add("SourceChunkLength", SourceChunkLength)
      .Add("PrimaryPathHint", PrimaryPathHint)
      .Add("PathCategoryHint", PathCategoryHint)
      .Add("ExtensionHint", ExtensionHint)
      .Add("CompressedLength", CompressedLength)
      .Str();
}

}  // namespace kovra
