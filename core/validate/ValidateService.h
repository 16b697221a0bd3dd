#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/common/IHashCalculator.h"
#include "core/common/IProgressSink.h"
#include "core/validate/ValidateDbServiceRequest.h"
#include "core/validate/ValidateProgress.h"
#include "core/validate/ValidateServiceResult.h"
#include "core/validate/ValidateWorkItem.h"

namespace kovra {

class IChunkStore;

// Proves that the files of one snapshot (or of a selection) can be rebuilt from the chunk store
// and hash to the content hashes manifest.db records: every file's chunks are read in ord order
// and streamed through an incremental BLAKE3 hasher. Reads only.
//
// Pipeline: the calling thread walks the tree and looks chunk ids up (ValidateWorkProducer) into a
// channel of clamp(4 x workers, 64, 1024) items; min(requested, processors) worker threads rebuild
// and hash the files, each with its own hash calculator; they run in a WorkerGroup named
// "validate". A worker that fails outside its per-file guard, or a failure of the producer, stops
// the group, which wakes every blocked send and receive, and ValidateLogicalDb returns only after
// every worker has ended. The progress sink is called from the workers at once.
//
// Failures: ArgumentError for a blank ManifestDbPath, ArgumentOutOfRangeError for a negative
// SnapshotSeq or a parallelism below 1; OperationCanceledError when `stop` is requested, at any
// stage (a cancellation is never a finding); ThreadStartError when a worker thread cannot be
// started (nothing was validated, so there is no result to give). Every other problem is in the
// result: per-file failures in Failures, a run that could not be carried out in FatalError.
class ValidateService {
 public:
  using HashCalculatorFactory = std::function<std::unique_ptr<IHashCalculator>()>;

  // `chunkStore` must outlive the service; when it also implements IChunkStoreIncrementalReader
  // chunks are fed to the hasher through it. ArgumentNullError ("chunkStore").
  explicit ValidateService(const IChunkStore* chunkStore);
  // ArgumentNullError ("chunkStore", "hashCalculatorFactory").
  ValidateService(const IChunkStore* chunkStore, HashCalculatorFactory hashCalculatorFactory);

  ValidateServiceResult ValidateLogicalDb(const ValidateDbServiceRequest& request,
                                          IProgressSink<ValidateProgress>* progress,
                                          std::stop_token stop = {}) const;

  // The selection of the request's lists: none (everything) when neither holds a non-blank entry
  // or a directory entry names the root; otherwise the normalised, de-duplicated entries.
  static std::optional<ManifestDbSelection> BuildSelection(const std::vector<std::string>& paths,
                                                           const std::vector<std::string>& dirs);
  // min(requested, processors), at least 1.
  static int ClampDegree(int requested);
  static std::size_t ChannelCapacity(int workers);

  // The file's content hash rebuilt from its chunks; `emptyHash` for a file of 0 bytes.
  // InvalidDataError when a non-empty file has no chunk ids; the chunk store's failures pass.
  std::string ComputeFileHashFromCas(const IHashCalculator& calculator,
                                     const std::string& emptyHash, const ValidateWorkItem& item,
                                     std::stop_token stop) const;

 private:
  struct Run;
  void RunWorker(Run& run) const;
  void ValidateItem(Run& run, const IHashCalculator& calculator, const std::string& emptyHash,
                    const ValidateWorkItem& item) const;

  const IChunkStore* chunkStore_;
  HashCalculatorFactory hashCalculatorFactory_;
};

}  // namespace kovra
