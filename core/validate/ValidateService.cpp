#include "core/validate/ValidateService.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

#include "core/cas/IChunkStore.h"
#include "core/cas/IChunkStoreIncrementalReader.h"
#include "core/cas/manifestdb/InClause512.h"
#include "core/cas/manifestdb/ManifestDbPath.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraConfig.h"
#include "core/common/KovraErrors.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/validate/ValidateSelectionCoverage.h"
#include "core/validate/ValidateWorkProducer.h"

namespace kovra {
namespace {

constexpr std::int32_t kMaxInt32 = 2147483647;

bool HasAny(const std::vector<std::string>& list) {
  return std::any_of(list.begin(), list.end(),
                     [](const std::string& entry) { return !AsciiText::IsBlank(entry); });
}

}  // namespace

// The state of one ValidateLogicalDb call, shared by its producer and workers.
struct ValidateService::Run {
  Run(std::stop_token caller, int workerCount)
      : channel(ChannelCapacity(workerCount)), workers("validate", std::move(caller)) {}

  void AddFailure(ValidateFailure failure) {
    std::lock_guard lock(mutex);
    failures.push_back(std::move(failure));
  }

  BoundedChannel<ValidateWorkItem> channel;
  IProgressSink<ValidateProgress>* progress = nullptr;
  std::int32_t expectedFiles = 0;
  std::int64_t expectedBytes = 0;
  std::int32_t progressTotal = 0;
  std::atomic<std::int32_t> processedFiles{0};
  std::atomic<std::int64_t> processedBytes{0};
  ValidateQueuedCounters queued;
  std::mutex mutex;  // guards failures
  std::vector<ValidateFailure> failures;
  // Last: its destructor stops and joins the workers before the members they use go.
  WorkerGroup workers;
};

ValidateService::ValidateService(const IChunkStore* chunkStore)
    : ValidateService(chunkStore, [] { return std::make_unique<Blake3HashCalculator>(); }) {}

ValidateService::ValidateService(const IChunkStore* chunkStore,
                                 HashCalculatorFactory hashCalculatorFactory)
    : chunkStore_(chunkStore), hashCalculatorFactory_(std::move(hashCalculatorFactory)) {
  if (chunkStore_ == nullptr) {
    throw ArgumentNullError("The chunk store must not be null.", "chunkStore");
  }
  if (!hashCalculatorFactory_) {
    throw ArgumentNullError("The hash calculator factory must not be null.",
                            "hashCalculatorFactory");
  }
}

ValidateServiceResult ValidateService::ValidateLogicalDb(const ValidateDbServiceRequest& request,
                                                         IProgressSink<ValidateProgress>* progress,
                                                         std::stop_token stop) const {
  if (AsciiText::IsBlank(request.ManifestDbPath)) {
    throw ArgumentError("ManifestDbPath must not be blank.", "ManifestDbPath");
  }
  if (!DurableFiles::Exists(request.ManifestDbPath)) {
    return ValidateServiceResult::Fatal(request.ManifestDbPath, std::nullopt,
                                        "Manifest DB not found.");
  }
  if (request.SnapshotSeq < 0) {
    throw ArgumentOutOfRangeError("SnapshotSeq must be >= 0.", "SnapshotSeq");
  }
  if (request.MaxDegreeOfParallelism < 1) {
    throw ArgumentOutOfRangeError("MaxDegreeOfParallelism must be > 0.",
                                  "MaxDegreeOfParallelism");
  }
  ThrowIfCancellationRequested(stop);
  const std::string& dbPath = request.ManifestDbPath;
  const std::int64_t seq = request.SnapshotSeq;

  ManifestDbReader reader(dbPath);
  std::string root;
  ManifestSnapshotHeader header;
  ManifestSnapshotTreeMeta tree;
  try {
    header = reader.GetSnapshotHeader(seq, stop);
    root = header.SnapshotRootRel;
    tree = reader.GetSnapshotTreeMeta(seq, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    return ValidateServiceResult::Fatal(dbPath, std::nullopt,
                                        std::string("Failed to read manifest DB: ") +
                                            failure.what());
  }
  if (header.Version.size() < 4 || !AsciiText::EqualsIgnoreCase(header.Version.substr(0, 3), "cas") ||
      header.Version[3] != ':') {
    return ValidateServiceResult::Fatal(
        dbPath, root,
        fmt::format("Snapshot seq={} is not a CAS snapshot (Version='{}').", seq, header.Version));
  }
  if (tree.Status && *tree.Status != 1) {
    return ValidateServiceResult::Fatal(
        dbPath, root, fmt::format("Snapshot seq={} is not committed (status={}).", seq, *tree.Status));
  }
  if (AsciiText::IsBlank(tree.RootTreeHash)) {
    return ValidateServiceResult::Fatal(
        dbPath, root, fmt::format("Snapshot seq={} does not have a root tree hash.", seq));
  }

  const std::optional<ManifestDbSelection> selection = BuildSelection(request.Paths, request.Dirs);
  const bool totalsKnown = !selection && header.FileCount && header.TotalBytes;
  const int workers = ClampDegree(request.MaxDegreeOfParallelism);
  Run run(stop, workers);
  run.progress = progress;
  if (totalsKnown) {
    run.expectedFiles = static_cast<std::int32_t>(std::min<std::int64_t>(*header.FileCount, kMaxInt32));
    run.expectedBytes = *header.TotalBytes;
    run.progressTotal = run.expectedFiles;
  }
  if (progress != nullptr) {
    progress->Report({ValidatePhase::Hashing, std::nullopt, 0, run.expectedBytes, 0,
                      run.progressTotal, 0, run.expectedFiles});
  }

  std::optional<ValidateSelectionCoverage> coverage;
  if (selection) coverage.emplace(*selection, tree.CaseSensitive);
  std::optional<std::string> fatal;
  // A worker that cannot be started ends the call with ThreadStartError once the others ended.
  run.workers.StartMany(workers, [this, &run](std::stop_token) { RunWorker(run); });
  try {
    SqliteConnection connection(dbPath, SqliteConnection::Mode::ReadOnly);
    connection.Execute(
        "PRAGMA query_only=ON; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=5000; "
        "PRAGMA temp_store=MEMORY;");
    InClause512 batch(connection, ValidateWorkProducer::ContentChunksBatchShape());
    ValidateWorkProducer producer(batch, run.channel, run.queued,
                                  coverage ? &*coverage : nullptr, run.workers.Token());
    producer.ProduceFilesFromTree(reader.EnumerateTreeEntries(
        tree.RootTreeHash, tree.CaseSensitive, selection.value_or(ManifestDbSelection{}),
        run.workers.Token(), tree.RecordedCounts));
    run.channel.Complete();
  } catch (const OperationCanceledError&) {
    // The caller's cancellation or a failed worker; told apart once the workers have ended.
    run.workers.RequestStop();
  } catch (const std::exception& failure) {
    fatal = failure.what();
    run.workers.RequestStop();
  }
  try {
    run.workers.Join();
  } catch (const std::exception& failure) {
    // A worker that failed outside its per-file guard; the producer's own failure came first.
    if (!fatal) fatal = failure.what();
  }
  ThrowIfCancellationRequested(stop);
  if (fatal) {
    return ValidateServiceResult::Fatal(dbPath, root, "Failed to read manifest DB: " + *fatal);
  }

  const std::int32_t processedFiles = run.processedFiles.load();
  const std::int64_t processedBytes = run.processedBytes.load();
  const std::int32_t scopeFiles = totalsKnown ? run.expectedFiles : run.queued.Files.load();
  const std::int64_t scopeBytes = totalsKnown ? run.expectedBytes : run.queued.Bytes.load();
  if (totalsKnown && run.progressTotal >= 1 && run.failures.empty() &&
      (processedFiles != run.expectedFiles || processedBytes != run.expectedBytes)) {
    return ValidateServiceResult::Fatal(
        dbPath, root,
        fmt::format("Internal error: processed counts mismatch (files {}/{}, bytes {}/{}).",
                    processedFiles, run.expectedFiles, processedBytes, run.expectedBytes));
  }
  if (progress != nullptr) {
    progress->Report({ValidatePhase::Done, std::nullopt, processedBytes, scopeBytes,
                      run.progressTotal > 0 ? run.progressTotal : processedFiles,
                      run.progressTotal, processedFiles, scopeFiles});
  }

  ValidateServiceResult result;
  result.ManifestPath = dbPath;
  result.Root = root;
  result.TotalFilesInScope = scopeFiles;
  result.TotalBytesInScope = scopeBytes;
  result.CheckedBytes = processedBytes;
  result.Failures = std::move(run.failures);
  if (coverage) {
    result.UnmatchedPaths = coverage->UnmatchedFiles();
    result.UnmatchedDirs = coverage->UnmatchedDirs();
  }
  result.IsOk =
      result.Failures.empty() && result.UnmatchedPaths.empty() && result.UnmatchedDirs.empty();
  return result;
}

void ValidateService::RunWorker(Run& run) const {
  const std::unique_ptr<IHashCalculator> calculator = hashCalculatorFactory_();
  const std::string emptyHash = calculator->CreateIncrementalHasher()->FinalizeHexAndReset();
  const std::stop_token stop = run.workers.Token();
  while (auto item = run.channel.Receive(stop)) {
    ValidateItem(run, *calculator, emptyHash, *item);
  }
}

void ValidateService::ValidateItem(Run& run, const IHashCalculator& calculator,
                                   const std::string& emptyHash,
                                   const ValidateWorkItem& item) const {
  // Counted and reported whatever happens to the file, a cancellation included.
  struct Finished {
    Run& run;
    const ValidateWorkItem& item;
    ~Finished() {
      if (item.Bytes > 0) run.processedBytes.fetch_add(item.Bytes);
      const std::int32_t n = run.processedFiles.fetch_add(1) + 1;
      if (run.progress == nullptr) return;
      const std::int32_t total = run.progressTotal;
      run.progress->Report({ValidatePhase::Hashing, item.RelativePath, run.processedBytes.load(),
                            run.expectedBytes, total > 0 && total < n ? total : n, total, n,
                            run.expectedFiles});
    }
  } finished{run, item};

  if (item.PreError && !AsciiText::IsBlank(*item.PreError)) {
    run.AddFailure({item.RelativePath, ValidateFailureKind::ReadError, *item.PreError,
                    item.ContentHash, std::nullopt});
    return;
  }
  const std::string expected(AsciiText::Trim(item.ContentHash));
  if (expected.empty()) {
    run.AddFailure({item.RelativePath, ValidateFailureKind::ManifestMissingContentHash,
                    "Manifest does not contain ContentHash for this file.", std::nullopt,
                    std::nullopt});
    return;
  }
  try {
    const std::string actual =
        ComputeFileHashFromCas(calculator, emptyHash, item, run.workers.Token());
    if (!AsciiText::EqualsIgnoreCase(expected, actual)) {
      run.AddFailure({item.RelativePath, ValidateFailureKind::ContentHashMismatch,
                      "ContentHash mismatch.", expected, actual});
    }
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception& failure) {
    run.AddFailure({item.RelativePath, ValidateFailureKind::ReadError, failure.what(),
                    item.ContentHash, std::nullopt});
  }
}

std::string ValidateService::ComputeFileHashFromCas(const IHashCalculator& calculator,
                                                    const std::string& emptyHash,
                                                    const ValidateWorkItem& item,
                                                    std::stop_token stop) const {
  if (item.Bytes == 0) return emptyHash;
  if (item.ChunkIds.empty()) {
    throw InvalidDataError("Manifest is missing chunk references for a non-empty file.");
  }
  const auto hasher = calculator.CreateIncrementalHasher();
  const auto* incremental = dynamic_cast<const IChunkStoreIncrementalReader*>(chunkStore_);
  for (const auto& chunkId : item.ChunkIds) {
    ThrowIfCancellationRequested(stop);
    if (incremental != nullptr) {
      incremental->AppendChunkToHasher(chunkId, *hasher, stop);
    } else {
      hasher->Append(chunkStore_->LoadChunk(chunkId, stop));
    }
  }
  return hasher->FinalizeHexAndReset();
}

std::optional<ManifestDbSelection> ValidateService::BuildSelection(
    const std::vector<std::string>& paths, const std::vector<std::string>& dirs) {
  if (!HasAny(paths) && !HasAny(dirs)) return std::nullopt;
  auto keepOnce = [](std::vector<std::string>& kept, std::unordered_set<std::string>& seen,
                     std::string path) {
    if (seen.insert(path).second) kept.push_back(std::move(path));
  };
  std::vector<std::string> files;
  std::unordered_set<std::string> seenFiles;
  for (const auto& path : paths) {
    std::string normalized = ManifestDbPath::NormalizeRelPath(path);
    if (!AsciiText::IsBlank(normalized)) keepOnce(files, seenFiles, std::move(normalized));
  }
  std::vector<std::string> folders;
  std::unordered_set<std::string> seenFolders;
  for (const auto& dir : dirs) {
    std::string normalized = ManifestDbPath::NormalizeRelPath(dir);
    // The root selects everything, whatever else was given.
    if (normalized.empty()) return std::nullopt;
    keepOnce(folders, seenFolders, std::move(normalized));
  }
  if (files.empty() && folders.empty()) return std::nullopt;
  ManifestDbSelection selection;
  if (!files.empty()) selection.Files = std::move(files);
  if (!folders.empty()) selection.Dirs = std::move(folders);
  return selection;
}

int ValidateService::ClampDegree(int requested) {
  const int processors = std::max(1, KovraConfig::AvailableProcessorCount());
  return std::max(1, std::min(requested, processors));
}

std::size_t ValidateService::ChannelCapacity(int workers) {
  return static_cast<std::size_t>(std::clamp(4 * workers, 64, 1024));
}

}  // namespace kovra
