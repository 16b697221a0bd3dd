#include "core/cas/manifestdb/ManifestDbSchemaInfo.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

std::string ManifestDbSchemaInfo::ToString() const {
  return ManifestRecordText("ManifestDbSchemaInfo")
      .Add("FilesHasPathKey", filesHasPathKey)
      .Add("FilesHasFileId", filesHasFileId)
      .Add("FileChunksHasPathKey", fileChunksHasPathKey)
      .Add("FileChunksHasFileId", fileChunksHasFileId)
      .Add("DirsHasPathKey", dirsHasPathKey)
      .Add("SymlinksHasPathKey", symlinksHasPathKey)
      .Add("SnapshotsHasIsWindows", snapshotsHasIsWindows)
      .Add("SnapshotsHasCaseSensitive", snapshotsHasCaseSensitive)
      .Add("SnapshotsHasStatus", snapshotsHasStatus)
      .Add("SnapshotsHasVersion", snapshotsHasVersion)
      .Add("SnapshotsHasSnapshotRootRel", snapshotsHasSnapshotRootRel)
      .Add("SnapshotsHasCreatedUtcTicks", snapshotsHasCreatedUtcTicks)
      .Add("SnapshotsHasRootTreeHash", snapshotsHasRootTreeHash)
      .Add("SnapshotsHasFileCount", snapshotsHasFileCount)
      .Add("SnapshotsHasDirCount", snapshotsHasDirCount)
      .Add("SnapshotsHasSymlinkCount", snapshotsHasSymlinkCount)
      .Add("SnapshotsHasTotalBytes", snapshotsHasTotalBytes)
      .Add("TreesHasEntryCount", treesHasEntryCount)
      .Add("TreesHasPayload", treesHasPayload)
      .Add("ContentsHasBytes", contentsHasBytes)
      .Add("ContentChunksHasChunkId", contentChunksHasChunkId)
      .Add("ContentChunksHasChunkLen", contentChunksHasChunkLen)
      .Str();
}

}  // namespace kovra
