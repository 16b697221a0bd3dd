#pragma once

#include "core/gc/IGcManifestSource.h"

namespace kovra {

// The chunk files of R/store/cas. The listing is the chunk-file layout's walk (depth first, one
// folder's listing held at a time, linked folders not entered) and keeps every file at any depth
// whose name is a chunk file's name for it; "*.zst.bad" and temporary files are not listed. A
// folder that cannot be listed or a file whose length cannot be read ends the stream with
// IoError.
// Stateless; the listing is consumed by one thread, Delete runs from many.
class FileSystemGcCasStore final : public IGcCasStore {
 public:
  // Lazy: ArgumentError "workspaceRoot is required." comes from the first pull; no store folder
  // gives an empty stream.
  Generator<GcCasEntry> EnumerateAll(std::string workspaceRoot, std::stop_token stop) override;
  // Removes the file (a link is removed as a link). OperationCanceledError when `stop` is
  // requested; every file-system failure is swallowed and answers false.
  bool Delete(const std::string& workspaceRoot, const GcCasEntry& entry,
              std::stop_token stop) override;
};

}  // namespace kovra
