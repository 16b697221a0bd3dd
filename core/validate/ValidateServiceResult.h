#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/validate/ValidateFailure.h"

namespace kovra {

// The outcome of one validation. A fatal result (the run could not be carried out) has every
// count 0, no failures and no unmatched selections.
struct ValidateServiceResult {
  bool IsOk = false;  // the run completed, no failure, every selected path matched a file
  std::string ManifestPath;
  std::string Root;  // snapshot_root_rel; "" when unknown
  std::int32_t TotalFilesInScope = 0;
  std::int32_t TotalSymlinksInScope = 0;  // links are never validated
  std::int64_t TotalBytesInScope = 0;
  std::int64_t CheckedBytes = 0;
  std::vector<ValidateFailure> Failures;  // in no defined order
  // Each given file path ("--path") and directory ("--dir"), normalised, that selected no file of
  // the snapshot, in the order given.
  std::vector<std::string> UnmatchedPaths;
  std::vector<std::string> UnmatchedDirs;
  std::optional<std::string> FatalError;

  static ValidateServiceResult Fatal(std::string manifestPath, std::optional<std::string> root,
                                     std::string message) {
    ValidateServiceResult result;
    result.ManifestPath = std::move(manifestPath);
    result.Root = root.value_or("");
    result.FatalError = std::move(message);
    return result;
  }
};

}  // namespace kovra
