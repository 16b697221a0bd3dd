#pragma once

#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kovra {

// The collection's maintainer of the file-metadata cache: removes the cache rows that name
// chunks being deleted, so that no later save reuses a chunk list pointing at a missing chunk,
// and keeps the database small. Called from the collection's own flow, one call at a time.
class IGcCacheDbMaintenance {
 public:
  virtual ~IGcCacheDbMaintenance() = default;
  // True when the purge committed (or there was nothing to purge); false when the cache could
  // not be purged, in which case it is unchanged.
  virtual bool PurgeDeletedCas(const std::string& workspaceRoot,
                               const std::vector<std::string>& deletedObjectIds,
                               std::stop_token stop) = 0;
  virtual bool PurgeDeletedCasFromFile(const std::string& workspaceRoot,
                                       const std::string& deletedObjectIdsPath,
                                       std::stop_token stop) = 0;
  // (optimized, vacuumed); (false, false) when the database is missing or a step failed.
  virtual std::pair<bool, bool> Maintain(const std::string& workspaceRoot, bool vacuum,
                                         std::stop_token stop) = 0;
};

}  // namespace kovra
