#pragma once

#include <exception>
#include <string_view>

#include "core/snapshot/SnapshotSelectorError.h"

namespace kovra {

// Maps a caught failure to an exit code: 4 for "not found", 5 for "blocked for safety", else the
// caller's default. Messages anywhere in the system rely on the fixed phrases in
// CliExitCodeClassifier.cpp, so changing a phrase changes exit codes. Stateless and thread-safe.
class CliExitCodeClassifier {
 public:
  static constexpr int kSuccess = 0;
  static constexpr int kFailure = 1;
  static constexpr int kUsage = 2;
  static constexpr int kLocked = 3;
  static constexpr int kNotFound = 4;
  static constexpr int kSafetyBlocked = 5;
  static constexpr int kDamage = 6;
  static constexpr int kFatal = 99;
  static constexpr int kCanceled = 130;

  // A SnapshotSelectorError gives the code of its failure kind, whatever its words; exactly
  // FileNotFoundError or DirectoryNotFoundError (not a subclass) gives 4; an InvalidDataError
  // (damaged or missing repository data) is never "not found", only the safety phrases can change
  // its code; otherwise the message decides. A non-standard exception gives `defaultCode`.
  static int FromException(const std::exception_ptr& failure, int defaultCode);
  static int FromException(const std::exception& failure, int defaultCode);
  // One code per selector failure in every command: 2 for a blank or overlong selector, 1 for a
  // malformed "@N" or an ambiguous prefix, 4 when nothing is found.
  static int FromSelectorFailure(SnapshotSelectorFailure failure);
  // Safety phrases win over not-found phrases.
  static int FromMessage(std::string_view message, int defaultCode);
  static bool IsSafetyBlockedMessage(std::string_view message);
  static bool IsNotFoundMessage(std::string_view message);
};

}  // namespace kovra
