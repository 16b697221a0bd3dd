#include "core/cas/manifestdb/ManifestSnapshotLiteRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotLiteRow::ToString() const {
  return ManifestRecordText("ManifestSnapshotLiteRow")
      .Add("Seq", seq)
      .Add("Space", space)
      .Add("SnapshotId", snapshotId)
      .Add("Version", version)
      .Add("SnapshotRootRel", snapshotRootRel)
      .Add("IsWindows", isWindows)
      .Add("CreatedUtcTicks", createdUtcTicks)
      .Add("Status", status)
      .Add("FileCount", fileCount)
      .Add("TotalBytes", totalBytes)
      .Str();
}

}  // namespace kovra
