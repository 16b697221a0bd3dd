#pragma once

#include <cstdint>

namespace kovra {

// How far the undo of a restore run is: `Done` of the `Total` steps its journal holds.
struct RestoreUndoProgress {
  std::int64_t Done = 0;
  std::int64_t Total = 0;
};

}  // namespace kovra
