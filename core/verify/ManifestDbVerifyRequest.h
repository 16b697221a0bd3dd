#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/cas/manifestdb/ManifestDbSelection.h"

namespace kovra {

class IIncrementalHasher;

// What ManifestDbVerifyService checks: one snapshot row of manifest.db and the chunk files its
// files refer to. An immutable value; the hasher is borrowed and must outlive the call.
struct ManifestDbVerifyRequest {
  std::string ManifestDbPath;  // must not be blank
  std::string CasRoot;         // must not be blank
  std::string Space;           // the space the snapshot must belong to; must not be blank
  std::int64_t Seq = 0;        // at least 1
  std::int32_t MaxDegreeOfParallelism = 1;       // chunk-presence workers, clamped to 1..64
  IIncrementalHasher* NewFileContentHasher = nullptr;  // none: the tripwire digest is not recomputed
  std::optional<ManifestDbSelection> Selection;  // restricts the tree walk; the command passes none
};

}  // namespace kovra
