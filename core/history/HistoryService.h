#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/manifestdb/ManifestSnapshotHeader.h"
#include "core/history/HistoryListResult.h"
#include "core/history/HistoryResolveResult.h"
#include "core/history/HistoryShowResult.h"
#include "core/space/SpaceService.h"

namespace kovra {

// Answers history queries of one workspace from manifest.db (through ManifestDbReader) and the
// snapshot folders: a snapshot counts only when its row is complete and its folder
// R/snapshots/<space>/<id> exists. Changes nothing. A space given as none is the current space
// (pointer file, else "main").
//
// One instance per command run, on the calling thread. Every operation first throws
// KovraHistoryError ".kovra is missing or not initialized: <R>" or "manifest.db is missing: <db>";
// KovraHistoryNotFoundError for a snapshot history does not know; reader errors pass unchanged.
class HistoryService {
 public:
  // ArgumentNullError ("workspaceRoot") for a blank root.
  explicit HistoryService(std::string_view workspaceRoot);

  // The complete snapshots with folders of one space, or of every listed space with `allSpaces`;
  // sorted by id descending (then space), Index counting over the whole list. `limit` (> 0)
  // caps the rows read per space before the folder test.
  HistoryListResult List(std::optional<std::string> space, bool allSpaces,
                         std::optional<std::int32_t> limit = std::nullopt) const;
  // The "@N" candidates of a space, newest first: the one list SnapshotSelector uses
  // (so history, note and delete agree on "@N"); empty when the space has no folder.
  std::vector<std::string> ListOrderedSnapshotIds(std::optional<std::string> space) const;
  // ArgumentError ("snapshotId") for a blank id.
  HistoryShowResult ShowById(std::string_view snapshotId, std::optional<std::string> space) const;
  HistoryResolveResult ResolveById(std::string_view snapshotId,
                                   std::optional<std::string> space) const;

  // "logical" for a version starting with "cas:" (ASCII case ignored), "physical" for any other
  // non-blank version, none for none.
  static std::optional<std::string> InferModeFromVersion(const std::optional<std::string>& version);
  // The UTC time of an id "yyyyMMddTHHmmssfffZ..." in ticks, or none.
  static std::optional<std::int64_t> TryParseCreatedUtcFromSnapshotId(std::string_view snapshotId);
  // The folder's birth time, else the older of its change and modification times; none on error.
  static std::optional<std::int64_t> TryGetDirCreationUtc(const std::string& folder);

 private:
  struct Located {
    std::string Space;
    std::string RootPath;
    ManifestSnapshotHeader Header;
  };

  void EnsureRepo() const;
  std::string ResolveSpace(const std::optional<std::string>& space) const;
  Located Locate(std::string_view snapshotId, const std::optional<std::string>& space) const;
  std::optional<std::string> ManifestPathIfExists() const;

  std::string workspaceRoot_;
  SpaceService spaces_;
  std::string dbPath_;
};

}  // namespace kovra
