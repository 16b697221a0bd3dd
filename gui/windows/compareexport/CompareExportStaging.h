#pragma once

#include <QString>
#include <stop_token>

namespace kovra::gui {

// The staging folder of a compare export and its promotion: both side copies are written into a
// fresh folder inside the (empty) destination and moved up into the destination only when both
// are complete, so a cancelled or failed export leaves the destination as empty as it was.
// Stateless; any thread (the export runs them on the UI thread; they only touch the disk).
class CompareExportStaging {
 public:
  static constexpr int kNameAttempts = 10;

  // Creates destination/".compare-export-working-<32 hex digits>" (mode 0700) and returns its
  // path. A taken name (folder, file or link) is skipped; after kNameAttempts taken names throws
  // IoError "Failed to create compare export working folder.". Other failures of the creation
  // throw their FileErrors type.
  static QString CreateStagingFolder(const QString& destination);

  // Moves every entry of `staging` into `destination` under its own name, folders first, then
  // the rest, each by a rename that never replaces; then removes the now empty staging folder.
  // Throws OperationCanceledError when `stop` is set before anything or before any entry is
  // moved, IoError "Destination item already exists: <path>" when a name is taken, and the
  // FileErrors type of any other failure. On every failure what this call moved is removed again
  // (nothing else is touched), the staging folder with its rest is removed
  // (ComparisonLaunchPaths::TryDeleteDirectoryBestEffort), and then the failure
  // is thrown: the destination is back to what it was.
  static void PromoteStagingFolder(const QString& staging, const QString& destination,
                                   std::stop_token stop);
};

}  // namespace kovra::gui
