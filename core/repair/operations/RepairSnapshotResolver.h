#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/repair/codec/RepairSnapshotRef.h"

namespace kovra {

class ManifestDbReader;

// How the repair operations read the snapshot selector a user typed: "@N" (the N-th newest
// complete snapshot, "@0" the newest), a full snapshot id or a unique id prefix. Stateless; safe
// from any thread.
class RepairSnapshotResolver {
 public:
  // Trimmed; one pair of surrounding apostrophes or quotation marks removed; trimmed again.
  static std::string NormalizeSelector(std::string_view selector);

  // False for a selector that does not start with "@" (an id or prefix). True for the "@" form:
  // then `index` is N, or `error` holds why the selector is malformed (the caller tells the two
  // apart by `error` alone: empty means valid).
  static bool TryParseAtSelector(std::string_view selector, std::int32_t& index,
                                 std::string& error);

  // The snapshot `selector` names in `space`, resolved by the shared SnapshotSelector among the
  // space's candidates, with its seq from `reader` (the workspace's manifest.db). ArgumentError
  // "Space must not be null or empty." / "Selector must not be null or empty." for blank texts
  // and the TryParseAtSelector text for a malformed "@N"; SnapshotSelectorError when nothing or
  // more than one snapshot matches; reader failures pass through.
  static RepairSnapshotRef Resolve(ManifestDbReader& reader, std::string_view workspaceRoot,
                                   std::string_view space, std::string_view selector,
                                   std::stop_token stop = {});
};

}  // namespace kovra
