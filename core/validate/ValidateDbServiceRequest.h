#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kovra {

// What ValidateService re-hashes: the files of one snapshot, or of the given files and directory
// subtrees ("/" or "\" separated, relative to the snapshot root). Neither list holding a
// non-blank entry, or a directory entry naming the root ("/", "./", blank), means every file.
struct ValidateDbServiceRequest {
  std::string ManifestDbPath;         // must not be blank
  std::int64_t SnapshotSeq = 0;       // 0 or more
  std::vector<std::string> Paths;
  std::vector<std::string> Dirs;
  std::int32_t MaxDegreeOfParallelism = 1;  // 1 or more
};

}  // namespace kovra
