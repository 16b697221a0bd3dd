#pragma once

#include <stop_token>
#include <string_view>

namespace kovra {

// Moves the repair sets of one space to its new name when the space is renamed, so that the
// sets stay found by prepare, verify and run under the new name and prune does not take them for
// sets of a deleted space. A set's source fingerprint names its space, so it is derived anew for
// the new name, but only for a set whose stored fingerprint is the one its recorded chunks give
// under the old name (a complete set); any other set keeps its fingerprint and stays as broken
// as it was.
//
// The space rename calls Apply after its manifest.db step, and its recovery calls it again when
// it finishes an interrupted rename: Apply changes nothing for a space without sets, so a second
// call is harmless. Never creates repair.db. One transaction: all sets of the space move, or none.
// UnsupportedSchemaError for a repair.db of another version (unchanged); SqliteError passes
// through; OperationCanceledError only before the transaction begins.
class RepairSpaceRename {
 public:
  // Refuses, before a rename starts, a repair.db that Apply could not update.
  static void RequireRenamable(std::string_view workspaceRoot);
  static void Apply(std::string_view workspaceRoot, std::string_view oldName,
                    std::string_view newName, std::stop_token stop = {});
};

}  // namespace kovra
