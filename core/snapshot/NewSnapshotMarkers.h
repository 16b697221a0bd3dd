#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The markers R/tmp/new-snapshots/<snapshot id> that tell a killed run's snapshot folder from
// history. A save or fuse leaves the marker before it makes the snapshot's folder and takes it
// away once the snapshot is committed or the folder is gone again (NewSnapshotFolder). A marker
// still there names a folder whose run ended without finishing: when no row names that id, the
// folder holds what the run wrote of it (its note) and nothing of anyone's history, whatever else
// has happened to the repository (a manifest.db that was never given its tables, a space that was
// renamed since). Only the id is marked, so the folder is found in whatever space holds it.
//
// Every path is reached from R's descriptor without following links. Callers hold the repository
// lock; one thread.
class NewSnapshotMarkers {
 public:
  // Leaves the marker of `snapshotId`, flushed with its folder when this returns. Throws what
  // DurableFiles throws (IoError when the marker exists, InvalidDataError for a link on the way),
  // and then the folder must not be made.
  static void Mark(std::string_view workspaceRoot, std::string_view snapshotId);
  // Takes the marker away, and the markers' folder with it once it is empty. Never throws; a
  // marker that stays makes the next recovery look at its folder again, which is harmless.
  static void Unmark(std::string_view workspaceRoot, std::string_view snapshotId) noexcept;
  // The marked ids (names that are no snapshot id are left out); none when the folder is missing
  // or cannot be read.
  static std::vector<std::string> List(std::string_view workspaceRoot) noexcept;
};

}  // namespace kovra
