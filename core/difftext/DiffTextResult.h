#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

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

}  // namespace kovra
