#include "core/cas/manifestdb/ManifestFileRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestFileRow::ToString() const {
  return ManifestRecordText("ManifestFileRow")
      .Add("RelativePath", relativePath)
      .Add("Bytes", bytes)
      .Add("ContentHash", contentHash)
      .Str();
}

}  // namespace kovra
