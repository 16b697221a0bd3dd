#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

enum class ValidatePhase : std::int32_t { Hashing = 0, Symlinks = 1, Done = 2 };

// One progress value of a validation: the first report, one per finished file (from the worker
// that finished it) and, for a completed run, one in phase Done. Totals of 0 are unknown.
struct ValidateProgress {
  ValidatePhase Phase = ValidatePhase::Hashing;
  std::optional<std::string> CurrentPath;  // the file just finished
  std::int64_t BytesProcessed = 0;
  std::int64_t BytesTotal = 0;
  std::int32_t FilesDone = 0;  // FilesProcessed capped at FilesTotal when that is known
  std::int32_t FilesTotal = 0;
  std::int32_t FilesProcessed = 0;
  std::int32_t FilesInScope = 0;

  bool operator==(const ValidateProgress&) const = default;
};

}  // namespace kovra
