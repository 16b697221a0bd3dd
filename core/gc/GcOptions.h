#pragma once

#include <cstdint>
#include <string>

namespace kovra {

// What one garbage collection does; built by the gc command, read by GcService::Run.
struct GcOptions {
  // The workspace W; the repository is W/.kovra.
  std::string WorkspaceRoot;
  // Count only: nothing in the chunk store, the tree store, manifest.db or the cache is deleted.
  bool DryRun = false;
  // Empty R/tmp first (real runs only); the restore stash and a pending space rename are kept.
  bool CleanTemp = true;
  // Hexadecimal digits of an id that pick its spill bucket, 1 to 4.
  std::int32_t BucketPrefixLength = 3;
  // Collect chunk files, tree rows, tree files and damaged chunk files.
  bool CleanCas = true;
  // Maintain the file-metadata cache (optimise, checkpoint, drop rows of empty files).
  bool CleanCacheDb = true;
  bool VacuumCacheDb = false;
  // Deletion workers, at least 1.
  std::int32_t MaxDegreeOfParallelism = 1;
};

}  // namespace kovra
