#include "core/cas/manifestdb/ManifestSnapshotBaseRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotBaseRow::ToString() const {
  return ManifestRecordText("ManifestSnapshotBaseRow")
      .Add("Seq", seq)
      .Add("Space", space)
      .Add("SnapshotId", snapshotId)
      .Add("Version", version)
      .Add("SnapshotRootRel", snapshotRootRel)
      .Add("IsWindows", isWindows)
      .Add("CaseSensitive", caseSensitive)
      .Add("Status", status)
      .Add("RootTreeHash", rootTreeHash)
      .Add("FileCount", fileCount)
      .Add("DirCount", dirCount)
      .Add("SymlinkCount", symlinkCount)
      .Add("TotalBytes", totalBytes)
      .Str();
}

}  // namespace kovra
