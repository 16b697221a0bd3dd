#pragma once

#include <cstdint>

namespace kovra {

enum class DiffFileProgressPhase : std::int32_t {
  Resolving = 0,
  HashingLeft = 1,
  HashingRight = 2,
  Done = 3,
};

struct DiffFileProgress {
  DiffFileProgressPhase Phase = DiffFileProgressPhase::Resolving;
  std::int64_t CurrentBytes = 0;
  std::int64_t TotalBytes = 0;

  bool operator==(const DiffFileProgress&) const = default;
};

}  // namespace kovra
