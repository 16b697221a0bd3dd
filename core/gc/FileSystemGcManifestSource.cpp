#include "core/gc/FileSystemGcManifestSource.h"

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"

namespace kovra {

Generator<GcManifestRef> FileSystemGcManifestSource::EnumerateManifests(std::string workspaceRoot,
                                                                        std::stop_token stop) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentError("workspaceRoot is required.", "workspaceRoot");
  }
  ThrowIfCancellationRequested(stop);
  GcManifestRef ref{KovraPaths::GetManifestDbPath(workspaceRoot)};
  // Anything else standing there is the opening's to refuse, naming what it is.
  if (!DurableFiles::Exists(ref.ManifestPath)) {
    throw FileNotFoundError("manifest.db not found. This workspace is not migrated or is corrupted.");
  }
  co_yield std::move(ref);
}

}  // namespace kovra
