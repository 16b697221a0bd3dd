#pragma once

#include <string_view>

#include "core/gc/IGcManifestSource.h"

namespace kovra {

// The chunk files of R/store/cas. The listing walks the folders depth first with an explicit
// stack (it holds the stack and one folder's listing, never the whole store), does not enter
// linked folders, and lists every file whose name ends in ".zst" (case-sensitive) with a
// non-blank id before it, at any depth; "*.zst.bad" and temporary files are not listed. A folder
// that cannot be listed or a file whose length cannot be read ends the stream with IoError.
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
  // True for a link, and when the entry's attributes cannot be read.
  static bool IsReparsePointBestEffort(std::string_view path);
};

}  // namespace kovra
