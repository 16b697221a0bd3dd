#include "core/gc/GcReachableIdSpill.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ProgressThrottle.h"
#include "core/common/fs/DurableFiles.h"
#include "core/gc/GcBucketFunction.h"
#include "core/gc/GcManifestReader.h"
#include "core/gc/GcOptions.h"
#include "core/gc/GcProgressHub.h"
#include "core/gc/GcSpillFileWriter.h"
#include "core/gc/GcSpillRun.h"
#include "core/gc/GcTextLineReader.h"
#include "core/gc/IGcManifestSource.h"
#include "core/gc/ReachableShardWriter.h"
#include "core/save/InterruptedSaveRecovery.h"

namespace kovra {

namespace {

constexpr std::int64_t kWalkReportIntervalMs = 200;

void WriteTombstoneStatsBestEffort(const std::string& manifestPath, const GcSpillRun& run,
                                   const GcManifestReader::TombstoneStats& stats) noexcept {
  if (stats.Count <= 0) return;
  try {
    GcSpillFileWriter file(run.DeletedSnapshotStatsPath(), GcSpillFileWriter::Mode::Append,
                           16 * 1024);
    file.Write(fmt::format("manifest={}\tdeleted_count={}\tmin_seq={}\tmax_seq={}\n", manifestPath,
                           stats.Count, stats.MinSeq, stats.MaxSeq));
    file.Close();
  } catch (...) {
    // A diagnostic file only.
  }
}

void WriteId(ReachableShardWriter& writer, std::string_view id, int prefixLength,
             std::vector<std::uint8_t>& scratch) {
  GcBucketFunction::AsciiToScratch(id, scratch);
  writer.Write(GcBucketFunction::GetBucketIndex(id, prefixLength), scratch);
}

}  // namespace

std::int64_t GcReachableIdSpill::Spill(const GcOptions& options, GcSpillRun& run,
                                       GcProgressHub* hub, IGcManifestSource& manifests,
                                       std::stop_token stop) {
  std::int64_t finished = 0;
  std::int64_t contentHashes = 0;
  std::int64_t chunkIds = 0;
  // The walk's counters go out every 200 ms, the first ones 200 ms after the walk began.
  ProgressThrottle walkReports(kWalkReportIntervalMs);
  walkReports.Pass(true);
  const int prefix = run.BucketPrefixLength();
  ReachableShardWriter chunkWriter(run.ReachableDir(), prefix);
  ReachableShardWriter treeWriter(run.TreeReachableDir(), prefix);
  std::vector<std::uint8_t> scratch;
  scratch.reserve(256);
  const auto finishManifest = [&] {
    ++finished;
    if (hub != nullptr) {
      hub->Set(GcProgressHub::ManifestsScanned, finished);
      hub->Signal();
    }
  };

  auto refs = manifests.EnumerateManifests(options.WorkspaceRoot, stop);
  while (refs.Next()) {
    ThrowIfCancellationRequested(stop);
    const std::string path = refs.Current().ManifestPath;
    {
      // A database of a newer layout may keep things alive in ways this program cannot see;
      // collecting from it could delete what it still needs, so it is refused first.
      ManifestDbReader schemaCheck(path);
      SqliteConnection connection = schemaCheck.OpenConnection(stop);
      schemaCheck.EnsureSchema(connection, stop);
    }
    {
      // Snapshot folders without rows mean the history they belong to is not in this database
      // (it was lost or replaced); their chunks would look unreachable. Folders that killed runs
      // left are no history: a real run has removed them already, a dry run passes them over.
      auto orphans = GcManifestReader::ListSnapshotFoldersWithoutRow(
          path, KovraPaths::GetSnapshotsRoot(options.WorkspaceRoot), stop);
      if (!orphans.empty()) {
        const auto abandoned =
            InterruptedSaveRecovery::ListAbandonedSnapshotFolders(options.WorkspaceRoot);
        std::erase_if(orphans, [&](const std::string& folder) {
          return std::find(abandoned.begin(), abandoned.end(), folder) != abandoned.end();
        });
      }
      if (!orphans.empty()) {
        throw InvalidOperationError(fmt::format(
            "GC refused: {} snapshot folder(s) have no row in '{}' (first: '{}'). The history "
            "they belong to is not in this manifest.db, and collecting now could delete the "
            "chunks only those snapshots use. No chunk was deleted. Put the matching manifest.db "
            "back, or remove folders that hold no history, then run 'kovra gc' again.",
            orphans.size(), path, orphans.front()));
      }
    }
    const std::int64_t dbBytes = GcManifestReader::GetManifestDbBytesBestEffort(path);
    const std::vector<std::int64_t> seqs = GcManifestReader::ReadFinalizedSnapshotSeqs(path, stop);
    const auto stats = GcManifestReader::ReadTombstonedSnapshotStats(path, stop);
    WriteTombstoneStatsBestEffort(path, run, stats);
    if (seqs.empty()) {
      if (stats.Count < 1) {
        throw InvalidOperationError(
            "GC refused: no finalized snapshots (status=1) were found in manifest.db, and no "
            "deleted snapshots (snapshot_tombstones) were found. Running GC now could delete all "
            "shared CAS objects without evidence of prior deletes.");
      }
      finishManifest();
      continue;
    }

    DurableFiles::EnsureDirectories(run.ContentDir());
    GcSpillRun::BucketSet contentBuckets;
    {
      ReachableShardWriter contentWriter(run.ContentDir(), prefix);
      ManifestDbReader reader(path);
      if (hub != nullptr) {
        hub->SetManifestScanCounters(contentHashes, 0, dbBytes);
        hub->Set(GcProgressHub::ManifestsScanned, finished);
        hub->Signal();
      }
      for (const std::int64_t seq : seqs) {
        ThrowIfCancellationRequested(stop);
        auto trees = reader.EnumerateReachableTreeHashes(seq, stop);
        while (trees.Next()) {
          ThrowIfCancellationRequested(stop);
          const std::string& hash = trees.Current();
          if (AsciiText::IsBlank(hash)) continue;
          WriteId(treeWriter, hash, prefix, scratch);
        }
        // Each tree once, however often it is shared: the cost follows the stored trees, never
        // the expanded snapshot. A content met twice is written twice; the buckets deduplicate.
        auto contents = reader.EnumerateReachableContentHashes(seq, stop);
        while (contents.Next()) {
          ThrowIfCancellationRequested(stop);
          const std::string& hash = contents.Current();
          if (AsciiText::IsBlank(hash)) continue;
          contentBuckets.Add(GcBucketFunction::GetBucketIndex(hash, prefix));
          WriteId(contentWriter, hash, prefix, scratch);
          if ((++contentHashes % 1024) == 0 && hub != nullptr) {
            if (walkReports.Pass(false)) hub->SetManifestScanCounters(contentHashes, 0, dbBytes);
          }
        }
      }
      contentWriter.FlushToBucketFiles(stop);
    }

    ManifestDbReader resolver(path);
    for (const std::uint32_t bucket : contentBuckets.Items()) {
      ThrowIfCancellationRequested(stop);
      const std::string bucketPath = run.GetContentPath(bucket);
      if (!DurableFiles::Exists(bucketPath)) continue;
      chunkIds = ResolveContentBucketToChunks(resolver, bucketPath, run, chunkWriter, hub,
                                              chunkIds, stop);
    }
    finishManifest();
  }

  chunkWriter.FlushToBucketFiles(stop);
  treeWriter.FlushToBucketFiles(stop);
  if (hub != nullptr) {
    hub->Set(GcProgressHub::ManifestsScanned, finished);
    hub->SetManifestScanCounters(chunkIds, 0, 0);
    hub->Signal();
  }
  return finished;
}

std::int64_t GcReachableIdSpill::ResolveContentBucketToChunks(
    ManifestDbReader& reader, const std::string& contentBucketPath, const GcSpillRun& run,
    ReachableShardWriter& chunkIds, GcProgressHub* hub, std::int64_t chunkCount,
    std::stop_token stop) {
  const int prefix = run.BucketPrefixLength();
  std::unordered_set<std::string> seen;
  std::vector<std::string> batch;
  batch.reserve(kResolveBatchSize);
  std::vector<std::uint8_t> scratch;
  const auto flushBatch = [&] {
    ThrowIfCancellationRequested(stop);
    if (batch.empty()) return;
    const auto chunksByContent = reader.ReadContentChunkIdsByContentHashes(batch, stop);
    for (const auto& [content, ids] : chunksByContent) {
      for (const std::string& id : ids) {
        if (AsciiText::IsBlank(id)) continue;
        WriteId(chunkIds, id, prefix, scratch);
        if ((++chunkCount % 1024) == 0 && hub != nullptr) {
          hub->SetManifestScanCounters(chunkCount, 0, 0);
        }
      }
    }
    seen.clear();
    batch.clear();
    if (hub != nullptr) hub->Signal();
  };

  GcTextLineReader lines(contentBucketPath);
  std::string_view line;
  while (lines.NextLine(line)) {
    ThrowIfCancellationRequested(stop);
    const std::string_view hash = AsciiText::Trim(line);
    if (hash.empty()) continue;
    if (!seen.emplace(hash).second) continue;
    batch.emplace_back(hash);
    if (batch.size() == kResolveBatchSize) flushBatch();
  }
  if (!batch.empty()) flushBatch();
  return chunkCount;
}

}  // namespace kovra
