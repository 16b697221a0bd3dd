#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kovra {

// One side as reported: a snapshot's recorded size and hash, or a working file's size and the
// hash of what was read now.
struct DiffFileSide {
  std::string Ref;  // the side's display text ("." or the token as typed)
  std::string LogicalPath;
  bool Exists = false;
  std::int64_t Bytes = 0;
  std::optional<std::string> HashAlgorithm;  // "blake3" whenever the file exists
  std::optional<std::string> ContentHash;

  bool operator==(const DiffFileSide&) const = default;
};

enum class DiffFileStatus : std::int32_t {
  Same = 0,
  Different = 1,
  LeftMissing = 2,
  RightMissing = 3,
  BothMissing = 4,
  Error = 5,
};

// How the check ended. Refusals are results whose message starts with "Error: ".
struct DiffFileResult {
  DiffFileStatus Status = DiffFileStatus::Error;
  std::string Message;
  std::string LogicalPath;  // the normalised path
  std::optional<DiffFileSide> Left;
  std::optional<DiffFileSide> Right;

  bool IsSuccess() const noexcept {
    return Status == DiffFileStatus::Same || Status == DiffFileStatus::Different;
  }
  bool operator==(const DiffFileResult&) const = default;
};

}  // namespace kovra
