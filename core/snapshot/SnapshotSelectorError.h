#pragma once

#include <string>

#include "core/common/KovraErrors.h"

namespace kovra {

// Why a snapshot selector named no snapshot. The command line maps each kind to one exit code,
// the same in every command, whatever words the message uses.
enum class SnapshotSelectorFailure {
  Blank,           // nothing left after trimming and removing one pair of quotes
  TooLong,         // longer than any snapshot id can be
  MalformedIndex,  // "@" not followed by a whole number 0 or more
  NoSpaceFolder,   // the space has no snapshot folder
  NoSnapshots,     // the space has no candidate
  OutOfRange,      // "@N" beyond the last candidate
  NotFound,        // no candidate has the id or prefix
  Ambiguous,       // several candidates start with the prefix
};

// A failed parse or resolution of a snapshot selector: the message in the wording of the command
// that asked, and the failure kind that decides the exit code.
class SnapshotSelectorError : public InvalidOperationError {
 public:
  SnapshotSelectorError(SnapshotSelectorFailure failure, const std::string& message)
      : InvalidOperationError(message), failure_(failure) {}
  SnapshotSelectorFailure Failure() const noexcept { return failure_; }

 private:
  SnapshotSelectorFailure failure_;
};

}  // namespace kovra
