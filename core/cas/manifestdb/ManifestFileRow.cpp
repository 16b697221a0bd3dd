/*
 * Renders a file row as a single line of text, in the order path, size, hash.
 */
#include "core/cas/manifestdb/ManifestFileRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestFileRow::ToString() const {
  return ManifestRecordText("ManifestFileRow")
      .Add("RelativePath", RelativePath)
      .Add("Bytes", Bytes)
      .Add("ContentHash", ContentHash)
      .Str();
}

}  // namespace kovra
