#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/verify/ManifestDbVerifyCas.h"
#include "core/verify/ManifestDbVerifyCounts.h"
#include "core/verify/ManifestDbVerifyReferences.h"
#include "core/verify/ManifestDbVerifyTripwire.h"

namespace kovra {

// Everything one verification found. Errors are in the order they were found; warnings hold only
// tripwire lines and never make the result fail.
struct ManifestDbVerifyResult {
  std::int64_t Seq = 0;
  std::string Space;
  std::string SnapshotId;       // "" when the row is missing
  std::string Version;          // "" when the row is missing
  std::string SnapshotRootRel;  // "" when the row is missing
  std::int32_t SnapshotStatus = -1;
  bool DbQuickCheckOk = false;
  bool DbForeignKeyOk = false;
  bool SnapshotStatusOk = false;  // status 1 and a root tree hash
  ManifestDbVerifyCounts Counts;
  ManifestDbVerifyReferences References;
  ManifestDbVerifyCas Cas;
  ManifestDbVerifyTripwire Tripwire;
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;

  bool IsOk() const {
    return DbQuickCheckOk && DbForeignKeyOk && SnapshotStatusOk && Counts.IsMatch() &&
           References.IsOk() && Cas.MissingChunksCount == 0 && Errors.empty();
  }
};

}  // namespace kovra
