#include "core/verify/ManifestDbVerifyService.h"

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbTripwire.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/verify/ChunkPresenceCheck.h"
#include "core/verify/ReferenceBatch.h"
#include "core/verify/ReferenceCheckPool.h"
#include "core/verify/RefCheckState.h"
#include "core/verify/VerifyConnection.h"

namespace kovra {
namespace {

using Kind = RefCheckState::Kind;

void RequireText(const std::string& value, const char* message) {
  if (AsciiText::IsBlank(value)) throw ArgumentError(message, "request");
}

bool IsBlank(const std::optional<std::string>& text) {
  return !text || AsciiText::IsBlank(*text);
}

}  // namespace

// Invalid arguments and cancellation throw, while damage found by the checks becomes a line in
// Errors. The arguments are tested before the database is opened, so a bad request fails without
// touching it.
ManifestDbVerifyResult ManifestDbVerifyService::Verify(
    const ManifestDbVerifyRequest& request, IProgressSink<ManifestDbVerifyProgress>* progress,
    std::stop_token stop) const {
  RequireText(request.ManifestDbPath, "ManifestDbPath is required.");
  RequireText(request.CasRoot, "CasRoot is required.");
  RequireText(request.Space, "Space is required.");
  if (request.Seq < 1) throw ArgumentOutOfRangeError("Seq must be at least 1.", "Seq");
  ThrowIfCancellationRequested(stop);
  auto report = [progress](const char* stage, std::int64_t done, std::int64_t total,
                           bool completed = false) {
    if (progress != nullptr) progress->Report({stage, done, total, completed});
  };

  SqliteConnection connection = VerifyConnection::Open(request.ManifestDbPath);
  report("db", 0, 2);

  ManifestDbVerifyResult result;
  result.Seq = request.Seq;
  result.Space = request.Space;
  std::vector<std::string>& errors = result.Errors;
  result.DbQuickCheckOk = RunQuickCheck(connection, errors, stop);
  report("db", 1, 2);
  result.DbForeignKeyOk = RunForeignKeyCheck(connection, errors, stop);
  report("db", 2, 2);

  report("snapshot", 0, 1);
  ThrowIfCancellationRequested(stop);
  const std::optional<VerifySnapshotRow> row = ReadSnapshotRow(connection, request.Seq);
  report("snapshot", 1, 1);
  if (!row) {
    errors.push_back(fmt::format("Snapshot seq={} not found in ManifestDB.", request.Seq));
    // Nothing further can be compared without a row. The result still holds the requested Seq and
    // Space, SnapshotStatus stays -1, and IsOk is false because of the error just added.
    return result;
  }

  if (row->Space != request.Space) {
    errors.push_back(fmt::format("Snapshot seq={} belongs to space '{}', but requested space is "
                                 "'{}'.",
                                 request.Seq, row->Space, request.Space));
  }
  const bool hasRoot = !IsBlank(row->RootTreeHash);
  // The status does not gate the walk, only the root hash does: a snapshot with status 0 and a
  // root hash fails here but is still walked.
  result.SnapshotStatusOk = row->Status == 1 && hasRoot;
  if (row->Status != 1) {
    errors.push_back(fmt::format("Snapshot status is not complete (status={}).", row->Status));
  }
  if (!hasRoot) errors.push_back("Snapshot does not have root_tree_hash.");

  RefCheckState refs;
  ManifestDbVerifyCounts& counts = result.Counts;
  // Without a root there is nothing to walk, so the actual counts stay 0 and a row that records 5
  // files also gets the mismatch error further down.
  if (hasRoot) {
    std::int64_t entriesSeen = 0;
    ChunkPresenceCheck chunks(request.CasRoot, request.MaxDegreeOfParallelism, progress, stop);
    // Declared after the presence check and refs because it works with both; destruction in
    // reverse order then ends it before either of them goes.
    ReferenceCheckPool checks(request.ManifestDbPath, request.MaxDegreeOfParallelism, chunks, refs,
                              stop);
    ReferenceBatch batch;
    std::optional<std::string> walkFailure;
    bool stopped = false;
    try {
      ManifestDbReader reader(request.ManifestDbPath);
      // Bounded by the counts the row records, so a tree that shares its subtrees many times
      // over ends as damage instead of expanding without end.
      const std::optional<TreeStats> recorded =
          reader.GetSnapshotTreeMeta(request.Seq, stop).RecordedCounts;
      auto entries = reader.EnumerateTreeEntries(*row->RootTreeHash, row->CaseSensitive,
                                                 request.Selection.value_or(ManifestDbSelection{}),
                                                 stop, recorded);
      bool checking = true;
      while (checking && entries.Next()) {
        ThrowIfCancellationRequested(stop);
        const ManifestTreeEntryRow& entry = entries.Current();
        ++entriesSeen;
        switch (entry.Kind) {
          case ManifestTreeEntryKind::File:
            ++counts.ActualFiles;
            counts.ActualBytes += entry.Bytes;
            if (IsBlank(entry.ContentHash)) {
              refs.Record(Kind::EmptyContentHash,
                          fmt::format("{} (bytes={})", entry.RelativePath, entry.Bytes));
            } else {
              batch.Add(*entry.ContentHash, entry.Bytes, entry.RelativePath, refs);
              if (batch.IsFull()) {
                report("refs", entriesSeen, 0);
                // A batch that failed ends the walk, as its failure would have if checked here.
                checking = checks.Submit(batch);
              }
            }
            break;
          case ManifestTreeEntryKind::Directory:
            ++counts.ActualDirs;
            break;
          case ManifestTreeEntryKind::Symlink:
            ++counts.ActualSymlinks;
            break;
        }
        if (entriesSeen % kTreeProgressEvery == 0) report("tree", entriesSeen, 0);
      }
      // Hands over the last, partly filled batch; without this the files added since the last full
      // one would go unchecked. After a failed batch checking is false and nothing more is
      // submitted.
      if (checking && batch.Size() > 0) {
        report("refs", entriesSeen, 0);
        checks.Submit(batch);
      }
    } catch (const OperationCanceledError&) {
      // The caller's cancellation or a stopped worker: the Finish calls below throw the one that
      // happened, and neither is a finding about the repository.
      stopped = true;
    } catch (const std::exception& failure) {
      // Held back, not thrown, so that both Finish calls run and the counts reached so far are
      // still compared and reported.
      walkFailure = failure.what();
    }
    std::optional<std::string> batchFailure;
    try {
      // The pool has to finish first, since it may still be passing ids on: the presence check's
      // Send throws OperationCanceledError once its channel is completed, which would look like a
      // stop.
      batchFailure = checks.Finish();
    } catch (const OperationCanceledError&) {
      stopped = true;
    }
    // Called even after a stop, because it throws the caller's cancellation or the worker's own
    // failure; the plain cancellation below is thrown only when it returns normally.
    result.Cas = chunks.Finish();
    if (stopped) throw OperationCanceledError();
    // A batch handed over before the walk failed would have failed first.
    if (batchFailure || walkFailure) errors.push_back(batchFailure ? *batchFailure : *walkFailure);
    report("tree", entriesSeen, entriesSeen);
    report("cas", result.Cas.CheckedChunks, result.Cas.CheckedChunks, true);
  }

  counts.ExpectedFiles = row->FileCount;
  counts.ExpectedDirs = row->DirCount;
  counts.ExpectedSymlinks = row->SymlinkCount;
  counts.ExpectedBytes = row->TotalBytes;
  if (!counts.IsMatch()) {
    errors.push_back("Snapshot aggregate counts do not match KTREE traversal results.");
  }
  refs.EmitSummaryErrors(errors);
  result.References = ManifestDbVerifyReferences{
      refs.CountOf(Kind::MissingContents), refs.SamplesOf(Kind::MissingContents),
      refs.CountOf(Kind::BadChunkOrd),     refs.SamplesOf(Kind::BadChunkOrd),
      refs.CountOf(Kind::MissingChunkRows), refs.SamplesOf(Kind::MissingChunkRows)};
  if (result.Cas.MissingChunksCount > 0) {
    errors.push_back(fmt::format("Missing CAS chunks: {}.", result.Cas.MissingChunksCount));
  }
  // Computed from the database by seq, not from the walk, so it also runs for a snapshot without a
  // root hash.
  result.Tripwire = VerifyNewFileContentTripwire(connection, *row, request.NewFileContentHasher,
                                                 result.Warnings, stop);
  report("done", result.Cas.CheckedChunks, result.Cas.CheckedChunks, true);

  // Replaces the requested values by those of the row, which differ when the space did not match:
  // asked for 'a' and found 'b', the result says 'b'.
  result.Seq = row->Seq;
  result.Space = row->Space;
  result.SnapshotId = row->SnapshotId;
  result.Version = row->Version;
  result.SnapshotRootRel = row->SnapshotRootRel;
  result.SnapshotStatus = row->Status;
  return result;
}

// Compares the row's record of new file contents with values recomputed from the database. Counts
// and bytes are compared on each call; the digest needs a recorded algorithm, a recorded hash and
// a hasher.
ManifestDbVerifyTripwire ManifestDbVerifyService::VerifyNewFileContentTripwire(
    SqliteConnection& connection, const VerifySnapshotRow& row, IIncrementalHasher* hasher,
    std::vector<std::string>& warnings, std::stop_token stop) {
  const auto stats = ManifestDbTripwire::ComputeNewFileContentStats(connection, row.Seq, stop);
  ManifestDbVerifyTripwire tripwire;
  tripwire.ExpectedNewContentCount = row.NewFileContentCount;
  tripwire.ActualNewContentCount = stats.Count;
  tripwire.ExpectedNewContentBytes = row.NewFileContentBytes;
  tripwire.ActualNewContentBytes = stats.Bytes;
  tripwire.ExpectedNewContentHashAlg = row.NewFileContentHashAlg;
  tripwire.ExpectedNewContentHash = row.NewFileContentHash;
  if (!tripwire.CountsBytesMatch()) {
    warnings.push_back(fmt::format(
        "Tripwire mismatch (new_file_content_*): expected count/bytes={}/{}, actual={}/{}.",
        row.NewFileContentCount, row.NewFileContentBytes, stats.Count, stats.Bytes));
  }
  // Past this condition both optionals hold text, which the dereferences in the warning rely on.
  // When it fails, no digest is computed and no hash warning is added.
  if (!IsBlank(row.NewFileContentHashAlg) && !IsBlank(row.NewFileContentHash) &&
      hasher != nullptr) {
    const auto digest =
        ManifestDbTripwire::ComputeNewFileContentHash(connection, *hasher, row.Seq, stop);
    tripwire.ActualNewContentHashAlg = digest.AlgorithmName;
    tripwire.ActualNewContentHash = digest.Hash;
    tripwire.HashWasChecked = true;
    if (!tripwire.HashMatch()) {
      warnings.push_back(fmt::format("Tripwire hash mismatch: expected {}:{}, actual {}:{}.",
                                     *row.NewFileContentHashAlg, *row.NewFileContentHash,
                                     digest.AlgorithmName, digest.Hash));
    }
  }
  return tripwire;
}

bool ManifestDbVerifyService::RunQuickCheck(SqliteConnection& connection,
                                            std::vector<std::string>& errors,
                                            const std::stop_token& stop) {
  SqliteStatement rows = connection.Prepare("PRAGMA quick_check;");
  std::vector<std::string> samples;
  bool ok = true;
  // SQLite answers a sound database with the single row "ok" and otherwise with rows describing
  // the problems. Only the first kMaxPragmaSamples of those are kept, so a badly damaged file
  // cannot flood the error list.
  while (rows.Step()) {
    ThrowIfCancellationRequested(stop);
    const std::string text = rows.GetText(0);
    if (AsciiText::EqualsIgnoreCase(text, "ok")) continue;
    ok = false;
    if (samples.size() < kMaxPragmaSamples) samples.push_back(text);
  }
  if (!ok) {
    errors.push_back("ManifestDB quick_check failed.");
    for (const auto& sample : samples) errors.push_back("quick_check: " + sample);
  }
  return ok;
}

bool ManifestDbVerifyService::RunForeignKeyCheck(SqliteConnection& connection,
                                                 std::vector<std::string>& errors,
                                                 const std::stop_token& stop) {
  SqliteStatement rows = connection.Prepare("PRAGMA foreign_key_check;");
  std::vector<std::string> samples;
  std::int64_t count = 0;
  // Each row is one violation, so no row means success. The count goes on after the samples are
  // full: 500 violations are reported as 500, with only the first few listed.
  while (rows.Step()) {
    ThrowIfCancellationRequested(stop);
    ++count;
    if (samples.size() < kMaxPragmaSamples) {
      samples.push_back(fmt::format("{} rowid={} parent={} fkid={}", rows.GetText(0),
                                    rows.GetInt64(1), rows.GetText(2), rows.GetInt64(3)));
    }
  }
  if (count == 0) return true;
  errors.push_back(fmt::format("ManifestDB foreign_key_check failed: {} row(s).", count));
  for (const auto& sample : samples) errors.push_back("foreign_key_check: " + sample);
  return false;
}

std::optional<VerifySnapshotRow> ManifestDbVerifyService::ReadSnapshotRow(
    SqliteConnection& connection, std::int64_t seq) {
  // The getters below use column positions, so a column inserted or moved in this list shifts the
  // indexes after it.
  SqliteStatement statement = connection.Prepare(
      "SELECT seq, space, snapshot_id, version, snapshot_root_rel, is_windows, case_sensitive, "
      "created_utc_ticks, status, root_tree_hash, file_count, dir_count, symlink_count, "
      "total_bytes, new_file_content_hash_alg, new_file_content_hash, new_file_content_count, "
      "new_file_content_bytes FROM snapshots WHERE seq=$seq;");
  statement.Bind(statement.ParameterIndex("$seq"), seq);
  if (!statement.Step()) return std::nullopt;
  VerifySnapshotRow row;
  row.Seq = statement.GetInt64(0);
  row.Space = statement.GetText(1);
  row.SnapshotId = statement.GetText(2);
  row.Version = statement.GetText(3);
  row.SnapshotRootRel = statement.GetText(4);
  row.IsWindows = statement.GetInt64(5) != 0;
  row.CaseSensitive = statement.GetInt64(6) != 0;
  row.CreatedUtcTicks = statement.GetInt64(7);
  row.Status = static_cast<std::int32_t>(statement.GetInt64(8));
  // Read as optional because NULL is a possible state here and for the two digest columns; IsBlank
  // then treats it like blank text.
  row.RootTreeHash = statement.GetOptionalText(9);
  row.FileCount = statement.GetInt64(10);
  row.DirCount = statement.GetInt64(11);
  row.SymlinkCount = statement.GetInt64(12);
  row.TotalBytes = statement.GetInt64(13);
  row.NewFileContentHashAlg = statement.GetOptionalText(14);
  row.NewFileContentHash = statement.GetOptionalText(15);
  row.NewFileContentCount = statement.GetInt64(16);
  row.NewFileContentBytes = statement.GetInt64(17);
  return row;
}

}  // namespace kovra
