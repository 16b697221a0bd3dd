#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// One progress value of a verification. Stages in the order a full run reports them: "db"
// (0, 1, 2 of 2), "snapshot" (0, then 1 of 1), "tree" (every 4096 entries), "refs" (before each
// reference batch), "cas" (every 4096 checked chunks, from the workers), then once "tree" with
// its total, "cas" completed and "done" completed. Total 0 means unknown.
struct ManifestDbVerifyProgress {
  std::string Stage;
  std::int64_t Done = 0;
  std::int64_t Total = 0;
  bool Completed = false;

  bool operator==(const ManifestDbVerifyProgress&) const = default;
};

}  // namespace kovra
