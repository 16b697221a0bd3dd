#pragma once

#include <string_view>

namespace kovra {

// The folders of a repository's repair data, below R = <workspace>/.kovra:
//   R/store/repair          repair.db
//   R/store/repair/cas      created only; nothing is stored there
//   R/store/repair/shards   parity shard files
//   R/tmp/repair            rollback staging of prune and clear
//   R/tmp/repair-run        temporary folders of repair runs
// Stateless; safe from any thread.
class RepairLayout {
 public:
  // Creates the five folders in the order above, with missing parents; existing ones stay as
  // they are. Below R nothing is reached through a symbolic link: kovra never makes one there, so
  // a link or a file in the way is damage (InvalidDataError naming its path). Other file-system
  // failures propagate as FileErrors types; folders made before a failure stay.
  static void Ensure(std::string_view workspaceRoot);
  // ArgumentError "Workspace root must not be null or empty." (parameter "workspaceRoot") for a
  // blank root.
  static void ValidateWorkspaceRoot(std::string_view workspaceRoot);
};

}  // namespace kovra
