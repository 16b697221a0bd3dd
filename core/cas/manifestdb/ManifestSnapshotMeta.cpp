#include "core/cas/manifestdb/ManifestSnapshotMeta.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotMeta::ToString() const {
  return ManifestRecordText("ManifestSnapshotMeta")
      .Add("Seq", Seq)
      .Add("Space", Space)
      .Add("SnapshotId", SnapshotId)
      .Add("IsWindows", IsWindows)
      .Add("Status", Status)
      .Str();
}

}  // namespace kovra
