/*
 * Turns the result of the schema probe into one line of text, with each flag under its own name.
 * It reads the flags and changes nothing.
 */
#include "core/cas/manifestdb/ManifestDbSchemaInfo.h"

#include "core/cas/manifestdb/ManifestRecordText.h"

namespace kovra {

// The labels are written by hand in the order of the struct's fields. A flag added to the struct
// has to be added here too: the defaulted operator== picks it up by itself, but this text would
// silently leave it out, and two values that compare unequal could then print the same.
std::string ManifestDbSchemaInfo::ToString() const {
  return ManifestRecordText("ManifestDbSchemaInfo")
      .Add("FilesHasPathKey", FilesHasPathKey)
      .Add("FilesHasFileId", FilesHasFileId)
      .Add("FileChunksHasPathKey", FileChunksHasPathKey)
      .Add("FileChunksHasFileId", FileChunksHasFileId)
      .Add("DirsHasPathKey", DirsHasPathKey)
      .Add("SymlinksHasPathKey", SymlinksHasPathKey)
      .Add("SnapshotsHasIsWindows", SnapshotsHasIsWindows)
      .Add("SnapshotsHasCaseSensitive", SnapshotsHasCaseSensitive)
      .Add("SnapshotsHasStatus", SnapshotsHasStatus)
      .Add("SnapshotsHasVersion", SnapshotsHasVersion)
      .Add("SnapshotsHasSnapshotRootRel", SnapshotsHasSnapshotRootRel)
      .Add("SnapshotsHasCreatedUtcTicks", SnapshotsHasCreatedUtcTicks)
      .Add("SnapshotsHasRootTreeHash", SnapshotsHasRootTreeHash)
      .Add("SnapshotsHasFileCount", SnapshotsHasFileCount)
      .Add("SnapshotsHasDirCount", SnapshotsHasDirCount)
      .Add("SnapshotsHasSymlinkCount", SnapshotsHasSymlinkCount)
      .Add("SnapshotsHasTotalBytes", SnapshotsHasTotalBytes)
      .Add("TreesHasEntryCount", TreesHasEntryCount)
      .Add("TreesHasPayload", TreesHasPayload)
      .Add("ContentsHasBytes", ContentsHasBytes)
      .Add("ContentChunksHasChunkId", ContentChunksHasChunkId)
      .Add("ContentChunksHasChunkLen", ContentChunksHasChunkLen)
      .Str();
}

}  // namespace kovra
