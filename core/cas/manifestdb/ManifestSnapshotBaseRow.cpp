/*
 * Renders a whole snapshot row as a single line of text, with the status shown as its plain
 * number.
 */
#include "core/cas/manifestdb/ManifestSnapshotBaseRow.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestSnapshotBaseRow::ToString() const {
  // An absent RootTreeHash still prints its name, giving "RootTreeHash = , FileCount = 0".
  return ManifestRecordText("ManifestSnapshotBaseRow")
      .Add("Seq", Seq)
      .Add("Space", Space)
      .Add("SnapshotId", SnapshotId)
      .Add("Version", Version)
      .Add("SnapshotRootRel", SnapshotRootRel)
      .Add("IsWindows", IsWindows)
      .Add("CaseSensitive", CaseSensitive)
      .Add("Status", Status)
      .Add("RootTreeHash", RootTreeHash)
      .Add("FileCount", FileCount)
      .Add("DirCount", DirCount)
      .Add("SymlinkCount", SymlinkCount)
      .Add("TotalBytes", TotalBytes)
      .Str();
}

}  // namespace kovra
