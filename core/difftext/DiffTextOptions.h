#pragma once

#include <cstdint>

namespace kovra {

// The limits of one text comparison; 0 or less lifts the limits that say so.
struct DiffTextOptions {
  std::int32_t ContextLines = 3;
  std::int64_t MaxBytes = 536'870'912;  // largest file compared as text; <= 0: no limit
  std::int64_t MaxLines = 5'000'000;    // most lines indexed per side; <= 0: no limit
  std::int32_t TimeoutMs = 10'000;      // time budget of the line difference; <= 0: none
  std::int32_t ExactLines = 10'000;     // changed-block size for the exact comparison
  std::int32_t MaxAnchors = 500'000;    // distinct line hashes tracked per side; <= 0: no anchors
  std::int32_t MaxHunks = 200;          // <= 0: no limit
  std::int32_t MaxOutputLines = 20'000;  // <= 0: no limit

  bool operator==(const DiffTextOptions&) const = default;
};

}  // namespace kovra
