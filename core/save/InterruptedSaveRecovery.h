#pragma once

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace kovra {

class ChunkFileLayout;

// Cleans up after a save or fuse that was killed, and sets the file-metadata cache right before
// a save uses it. Runs under the repository lock, so nothing found here belongs to a live run.
//
// A killed run leaves three kinds of traces: temporary object files in the stores (names with
// ".tmp_" or ".tmp." below R/store/cas, R/store/trees and R/store/repair/shards: a staged chunk,
// tree or parity shard whose rename never happened), scratch files in R/tmp, and its snapshot
// folder (holding only note.md), whose row is pending or was never written. The pending row itself
// is removed by ManifestDb::Open. None of this depends on the marker R/tmp/save.running alone,
// which a garbage collection clears: the constructor sweeps the stores when the marker or an
// abandoned snapshot folder is found, and gc runs the same sweeps on every real run. Walking the
// whole chunk store costs time in proportion to its size, which is why a save does it only when a
// trace asks for it.
//
// A snapshot folder is removed only when manifest.db is readable (of the supported schema; a
// missing one, or one without its tables, names no snapshot) and no complete, legacy-deleted or
// tombstoned row names its id, and only when it holds nothing but its note: a folder of a complete
// snapshot, or one a user put files into, always stays. Of such folders, a killed run's are those
// with a pending row, those its run marked (NewSnapshotMarkers: also the first save's, killed
// before manifest.db had its tables, which would otherwise pass for lost history and stop every
// later save), and unmarked ones newer than every kept snapshot of their space.
// Nothing here throws; what cannot be deleted stays for the next run.
class InterruptedSaveRecovery {
 public:
  // Sweeps when traces are found, moves a damaged file-metadata cache aside (see Warnings), then
  // writes the marker. Call it before the new snapshot's folder is created.
  explicit InterruptedSaveRecovery(std::string workspaceRoot) noexcept;
  // Removes the marker.
  ~InterruptedSaveRecovery();
  InterruptedSaveRecovery(const InterruptedSaveRecovery&) = delete;
  InterruptedSaveRecovery& operator=(const InterruptedSaveRecovery&) = delete;

  bool SweptLeftovers() const noexcept { return swept_; }
  // Lines for standard error, each shown once (a damaged cache that was moved aside).
  const std::vector<std::string>& Warnings() const noexcept { return warnings_; }

  // Deletes the stores' temporary object files and a save's scratch files in R/tmp.
  static void SweepLeftovers(const std::string& workspaceRoot) noexcept;
  // Deletes the temporary object files below R/store/cas, R/store/trees and
  // R/store/repair/shards only. A requested `stop` ends the walk between two folders; the caller
  // checks it afterwards.
  static void SweepStoreTemporaries(const std::string& workspaceRoot,
                                    std::stop_token stop = {}) noexcept;
  // Deletes the temporary object files below one store's folder; only under the lock. Stops
  // early like SweepStoreTemporaries.
  static void SweepTemporaryObjects(const ChunkFileLayout& store,
                                    std::stop_token stop = {}) noexcept;
  // Removes the abandoned snapshot folders described above, and the markers whose folders are
  // gone or have a kept row; returns how many folders went. Call it before anything clears R/tmp.
  static std::size_t RemoveAbandonedSnapshotFolders(const std::string& workspaceRoot) noexcept;
  // The full paths of the folders RemoveAbandonedSnapshotFolders would remove; changes nothing.
  static std::vector<std::string> ListAbandonedSnapshotFolders(
      const std::string& workspaceRoot) noexcept;

 private:
  std::string markerPath_;
  bool swept_ = false;
  std::vector<std::string> warnings_;
};

}  // namespace kovra
