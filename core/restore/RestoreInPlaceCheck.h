#pragma once

#include <span>
#include <stop_token>
#include <vector>

#include "core/cas/manifestdb/ManifestFileRow.h"
#include "core/common/ConfinedDirectory.h"

namespace kovra {

// Tells which file rows of a restore the working folder already holds: a regular file at the
// row's path (reached without following a link) of the row's size whose content hashes (BLAKE3)
// to the row's content hash. Such a file is left where it is, neither moved aside nor written
// again, so its inode and the caches keyed by it stay valid. Sizes and times are never trusted
// alone: a file edited back to its old size and time still has a different hash.
//
// The files are hashed on up to `workers` threads at once. An entry that cannot be opened or
// read, is not a regular file, or has another size counts as not held: the restore then moves it
// aside and writes the file as it does for any other occupant. Only cancellation is raised
// (OperationCanceledError, checked between files and between reads).
class RestoreInPlaceCheck {
 public:
  // One flag per row, in row order: true when the working folder holds the row's file.
  static std::vector<char> FindHeld(const ConfinedDirectory& workspace,
                                    std::span<const ManifestFileRow> rows, int workers,
                                    std::stop_token stop);
};

}  // namespace kovra
