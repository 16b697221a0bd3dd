#include "core/cas/manifestdb/ManifestSnapshotLiteRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotLiteRow::ToString() const {
  return ManifestRecordText("ManifestSnapshotLiteRow")
      .Add("Seq", Seq)
      .Add("Space", Space)
      .Add("SnapshotId", SnapshotId)
      .Add("Version", Version)
      .Add("SnapshotRootRel", SnapshotRootRel)
      .Add("IsWindows", IsWindows)
      .Add("CreatedUtcTicks", CreatedUtcTicks)
      .Add("Status", Status)
      .Add("FileCount", FileCount)
      .Add("TotalBytes", TotalBytes)
      .Str();
}

}  // namespace kovra
