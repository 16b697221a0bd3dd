#pragma once

#include <cstdint>
#include <optional>

namespace kovra {

enum class DiffProgressPhase : std::int32_t {
  LoadingLeft = 0,
  LoadingRight = 1,
  Comparing = 2,
  Finalizing = 3,
  Done = 4
};

// One progress report of a tree comparison. An immutable value.
struct DiffProgress {
  DiffProgressPhase Phase = DiffProgressPhase::LoadingLeft;
  std::optional<std::int64_t> TotalLeft;
  std::optional<std::int64_t> TotalRight;
  std::int64_t LoadedLeft = 0;
  std::int64_t LoadedRight = 0;
  std::int64_t ComparedLeft = 0;
  std::int64_t RightOnly = 0;
  std::int64_t LeftOnly = 0;
  std::int64_t Changed = 0;
  std::int64_t Unchanged = 0;

  bool operator==(const DiffProgress&) const = default;
};

}  // namespace kovra
