#pragma once

#include <cstdint>

namespace kovra {

enum class DiffTextProgressPhase : std::int32_t {
  Resolving = 0,
  MaterializingLeft = 1,
  MaterializingRight = 2,
  IndexingLeft = 3,
  IndexingRight = 4,
  Diffing = 5,
  Rendering = 6,
  Done = 7,
};

// Each engine component passes on at most one unforced progress value per this interval; forced
// values always pass.
inline constexpr std::int64_t kDiffTextReportIntervalMs = 200;

// One progress value; a component fills only the fields of its phase.
struct DiffTextProgress {
  DiffTextProgressPhase Phase = DiffTextProgressPhase::Resolving;
  std::int64_t CurrentBytes = 0;  // materialising: written; indexing: scanned
  std::int64_t TotalBytes = 0;    // materialising: recorded size; indexing: file length
  std::int64_t Lines = 0;         // indexing
  std::int32_t Ranges = 0;        // diffing
  std::int32_t Anchors = 0;       // diffing
  std::int32_t Hunks = 0;         // rendering
  std::int32_t OutputLines = 0;   // rendering
  bool TimedOut = false;          // diffing and done
  bool OutputTruncated = false;   // rendering and done

  bool operator==(const DiffTextProgress&) const = default;
};

}  // namespace kovra
