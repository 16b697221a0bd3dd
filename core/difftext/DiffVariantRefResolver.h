#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "core/difftext/DiffVariantRef.h"

namespace kovra {

// Turns what the user typed for one side of a one-path comparison into a DiffVariantRef: "." (or
// "./", ".\") is the working folder; "@N", a snapshot id or a unique id prefix names a finalized
// snapshot of `space`, read through SnapshotSelector and the manifest reader. Reads manifest.db
// and looks at the workspace; changes nothing. Stateless; any thread.
//
// Failures: DiffVariantUserException for a token that names an existing entry of the workspace
// (checked before any selector parsing), a missing manifest.db and a snapshot whose status is not
// 1; every selector failure (blank, malformed, no snapshots, out of range, not found, ambiguous)
// passes through as SnapshotSelectorError, so each keeps the exit code it has in every command;
// reader failures unchanged; OperationCanceledError.
class DiffVariantRefResolver {
 public:
  static DiffVariantRef Resolve(const std::string& workspaceRoot, const std::string& space,
                                const std::string& token, std::stop_token stop = {});
  // ".", "./" or ".\" once white space at both ends is removed.
  static bool IsDotToken(std::string_view token);
};

}  // namespace kovra
