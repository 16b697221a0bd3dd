#pragma once

#include <string>

namespace kovra {

// Cleans up after a save that was killed. While a save runs, a marker file R/tmp/save.running
// exists; finding one when the next save starts means the earlier save ended without cleaning up,
// so its temporary files are deleted: staged chunk and tree files (names with ".tmp_" or ".tmp."
// below R/store/cas and R/store/trees), its tree payload spool and its per-save sets in R/tmp.
// Its pending snapshot row is removed by ManifestDb::Open. Runs under the repository lock, so no
// other save can own these files. Nothing here throws; what cannot be deleted stays for garbage
// collection.
class InterruptedSaveRecovery {
 public:
  // Sweeps when a marker exists, then writes the marker.
  explicit InterruptedSaveRecovery(std::string repositoryRoot) noexcept;
  // Removes the marker.
  ~InterruptedSaveRecovery();
  InterruptedSaveRecovery(const InterruptedSaveRecovery&) = delete;
  InterruptedSaveRecovery& operator=(const InterruptedSaveRecovery&) = delete;

  bool SweptLeftovers() const noexcept { return swept_; }
  static void SweepLeftovers(const std::string& repositoryRoot) noexcept;

 private:
  std::string markerPath_;
  bool swept_ = false;
};

}  // namespace kovra
