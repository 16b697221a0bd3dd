/*
 * Renders a snapshot reference as record text, adding its fields in the order of their
 * declaration.
 */
#include "core/repair/codec/RepairSnapshotRef.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string RepairSnapshotRef::ToString() const {
  return ManifestRecordText("RepairSnapshotRef")
      .Add("Seq", Seq)
      .Add("Space", Space)
      .Add("SnapshotId", SnapshotId)
      .Str();
}

}  // namespace kovra
