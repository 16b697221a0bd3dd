#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// One file compared between two sides ("." the working folder, or a snapshot selector).
struct DiffTextRequest {
  std::string WorkspaceRoot;
  std::string SpaceName;  // where snapshot selectors are resolved
  std::string LeftRef;
  std::string RightRef;
  std::string Path;  // workspace-relative, as typed
  DiffTextOptions Options;

  bool operator==(const DiffTextRequest&) const = default;
};

enum class DiffTextStatus : std::int32_t {
  Equal = 0,
  Different = 1,
  LeftMissing = 2,
  RightMissing = 3,
  BothMissing = 4,
  Binary = 5,
  TooLarge = 6,
  TooManyLines = 7,
  Error = 8,
};

// How a text comparison ended. Refusals are results, not errors: their message starts with
// "Error: " and they carry no text.
struct DiffTextResult {
  DiffTextStatus Status = DiffTextStatus::Error;
  std::string Message;
  std::optional<std::string> DiffText;  // the unified text, Different only
  bool TimedOut = false;
  bool OutputTruncated = false;
  bool MaxHunksReached = false;
  bool MaxOutputLinesReached = false;

  bool IsSuccess() const noexcept {
    return Status == DiffTextStatus::Equal || Status == DiffTextStatus::Different;
  }
  bool operator==(const DiffTextResult&) const = default;
};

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
