#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/diff/DiffPathComparison.h"

namespace kovra {

// The settings of one tree comparison. A value; the defaults are the command's defaults.
struct DiffOptions {
  bool IncludeLists = true;  // false: counts only, empty lists
  bool Detail = false;       // also count and list files with equal content and another mtime
  // Most paths listed in all lists together; any negative value lists everything.
  std::int32_t ListLimit = 200;
  bool EnableRightSpool = true;  // the right side's index may move into a temporary database
  std::int64_t SpoolBedroomBytes = 1073741824;            // 0 or negative counts as 1 GiB
  std::int64_t SpoolTransitionReserveBytes = 536870912;   // negative counts as 0
  std::int32_t SpoolUseFractionNumerator = 2;             // an invalid pair counts as 2/3
  std::int32_t SpoolUseFractionDenominator = 3;
  std::int32_t SpoolCheckEvery = 4096;  // 0 or negative counts as 4096
  bool SpoolUnlimitedListsToDisk = true;
  // Threads that look the left side up in an in-memory right side; 1 or less looks it up on the
  // caller's thread.
  std::int32_t LookupThreads = 1;
  std::optional<std::string> PathPrefix;  // as typed; see DiffPathUtil::NormalizePrefix
  DiffPathComparison PathComparison = DiffPathComparison::Auto;
  // Folder for the comparison's temporary files (the repository's tmp folder); absent uses the
  // system's temporary folder. Either way the files are created exclusively with mode 0600.
  std::optional<std::string> TempDirectory;

  bool operator==(const DiffOptions&) const = default;

  DiffOptions WithPathComparison(DiffPathComparison comparison) const {
    DiffOptions copy = *this;
    copy.PathComparison = comparison;
    return copy;
  }
};

}  // namespace kovra
