/*
 * Builds the text of a set-to-group link from its two ids alone, loading neither row.
 */
#include "core/repair/database/RepairSetGroupRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSetGroupRow::ToString() const {
  return ManifestRecordText("RepairSetGroupRow")
      .Add("RepairSetId", RepairSetId)
      .Add("GroupId", GroupId)
      .Str();
}

}  // namespace kovra
