#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kovra {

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
};

}  // namespace kovra
