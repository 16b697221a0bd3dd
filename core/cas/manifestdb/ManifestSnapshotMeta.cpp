#include "core/cas/manifestdb/ManifestSnapshotMeta.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotMeta::ToString() const {
  return ManifestRecordText("ManifestSnapshotMeta")
      .Add("Seq", seq)
      .Add("Space", space)
      .Add("SnapshotId", snapshotId)
      .Add("IsWindows", isWindows)
      .Add("Status", status)
      .Str();
}

}  // namespace kovra
