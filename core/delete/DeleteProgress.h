#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// A phase of one snapshot delete: 0 start, 1 manifest database (Path = manifest.db), 2 stage
// (Path = the snapshot folder), 3 done. The service reports 2 before 1.
struct DeleteProgress {
  std::int32_t Phase = 0;
  std::optional<std::string> Path;
  std::int64_t ItemsDone = 0;
  std::int64_t ItemsTotal = 0;
};

}  // namespace kovra
