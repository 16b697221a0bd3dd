#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/cas/IChunkStore.h"
#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSelection.h"
#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/common/IProgressSink.h"
#include "core/extract/ExtractProgress.h"

namespace kovra {

// Extracts a snapshot, or selected files and folders of it, below an output folder: walks the snapshot's tree with the selection, creates folders, runs
// the file rows through an ExtractPipeline and creates the symbolic links last, so that no file
// of the run is ever written through a link of the same run. The walk runs on the pipeline's
// producer (the calling thread); links are remembered until the files are done.
//
// The output folder must be empty or new (the command checks it): files are created under their
// names and never replace anything (IoError when something stands at a file's path). The chunk
// store must outlive the service. It removes nothing it wrote: the caller rolls back.
// The snapshot comes resolved (SnapshotSelector); its row is read again here, so a snapshot
// deleted since fails cleanly.
// Failures: ArgumentError for blank arguments; FileNotFoundError "manifest.db not found at
// '<path>'."; InvalidOperationError for a missing or incomplete snapshot and for stored paths
// blocked for safety; InvalidDataError for damaged or missing chunks, tree payloads and chunk
// lists, for trees that break the listing rule (TreeListingRule) and for trees that expand to
// more entries than the snapshot row records; the pipeline's failures. A requested path the
// snapshot does not hold is no failure: the progress counts it as skipped.
class ExtractService {
 public:
  // ArgumentNullError ("chunkStore") when missing.
  explicit ExtractService(const IChunkStore* chunkStore);

  void ExtractSelected(const std::string& manifestDbPath,
                       const ManifestSnapshotRef& snapshot,
                       const std::optional<std::vector<std::string>>& files,
                       const std::optional<std::vector<std::string>>& dirs,
                       const std::string& outputRoot, int maxDegreeOfParallelism,
                       IProgressSink<ExtractProgress>* progress, std::stop_token stop);

  // Each list cleaned with ManifestDbPath::NormalizeRelPath, blanks dropped, order and
  // duplicates kept; an empty list becomes absent.
  static ManifestDbSelection BuildSelection(const std::optional<std::vector<std::string>>& files,
                                            const std::optional<std::vector<std::string>>& dirs);

 private:
  const IChunkStore* chunkStore_;
};

}  // namespace kovra
