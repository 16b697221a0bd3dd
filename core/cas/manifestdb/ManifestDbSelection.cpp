/*
 * Writes a selection as text for display, with its file list before its directory list.
 */
#include "core/cas/manifestdb/ManifestDbSelection.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestDbSelection::ToString() const {
  return ManifestRecordText("ManifestDbSelection").Add("Files", Files).Add("Dirs", Dirs).Str();
}

}  // namespace kovra
