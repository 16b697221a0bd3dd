#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/IProgressSink.h"
#include "core/verify/ManifestDbVerifyProgress.h"
#include "core/verify/ManifestDbVerifyRequest.h"
#include "core/verify/ManifestDbVerifyResult.h"
#include "core/verify/VerifySnapshotRow.h"

namespace kovra {

class IIncrementalHasher;
class SqliteConnection;

// Checks one snapshot of manifest.db without changing anything: SQLite's quick check and foreign
// key check, the snapshot row, the snapshot's tree against the row's totals, the references from
// file entries to contents and content_chunks (ReferenceBatchCheck), the presence of every
// referenced chunk file (ChunkPresenceCheck, never reading chunk bytes) and the new-content
// tripwire. Everything found is in the result; only bad arguments, failures outside the tree walk
// and cancellation end it with an exception.
//
// Threads: the calling thread runs the database checks and walks the tree; the reference checks of
// the walk's batches run on ReferenceCheckPool workers and the chunk presence checks on
// ChunkPresenceCheck workers (MaxDegreeOfParallelism of each, clamped to 1..64), all of which have
// ended before Verify returns or throws. The progress sink is called from the calling thread and
// from the presence workers at once.
//
// Connections: one VerifyConnection of its own, closed when the call ends, and one per reference
// worker; the tree walk reads through a ManifestDbReader with connections of its own.
//
// Failures: ArgumentNullError / ArgumentError / ArgumentOutOfRangeError for the request;
// OperationCanceledError when `stop` is requested (never reported as a finding); ThreadStartError
// when a worker thread cannot be started; SqliteError for the checks and queries outside the tree
// walk; a failure inside the walk or a reference batch becomes one error line and ends the walk.
class ManifestDbVerifyService {
 public:
  static constexpr std::int64_t kTreeProgressEvery = 4096;
  static constexpr std::size_t kMaxPragmaSamples = 4;

  ManifestDbVerifyResult Verify(const ManifestDbVerifyRequest& request,
                                IProgressSink<ManifestDbVerifyProgress>* progress,
                                std::stop_token stop = {}) const;

  // The tripwire: the row's record of the contents first seen at its seq against contents now.
  // Mismatches are appended to `warnings`. The digest is recomputed only when the row recorded one
  // and `hasher` is given.
  static ManifestDbVerifyTripwire VerifyNewFileContentTripwire(SqliteConnection& connection,
                                                               const VerifySnapshotRow& row,
                                                               IIncrementalHasher* hasher,
                                                               std::vector<std::string>& warnings,
                                                               std::stop_token stop);

 private:
  static bool RunQuickCheck(SqliteConnection& connection, std::vector<std::string>& errors,
                            const std::stop_token& stop);
  static bool RunForeignKeyCheck(SqliteConnection& connection, std::vector<std::string>& errors,
                                 const std::stop_token& stop);
  static std::optional<VerifySnapshotRow> ReadSnapshotRow(SqliteConnection& connection,
                                                          std::int64_t seq);
};

}  // namespace kovra
