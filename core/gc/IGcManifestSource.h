#pragma once

#include <stop_token>
#include <string>

#include "core/common/Generator.h"
#include "core/gc/GcCasEntry.h"

namespace kovra {

// The manifest databases whose snapshots keep chunks and trees alive.
class IGcManifestSource {
 public:
  virtual ~IGcManifestSource() = default;
  virtual Generator<GcManifestRef> EnumerateManifests(std::string workspaceRoot,
                                                      std::stop_token stop) = 0;
};

// The chunk store as the collection sees it: a listing of every chunk file and the removal of
// one. DeleteAsync is called from several deletion workers at once.
class IGcCasStore {
 public:
  virtual ~IGcCasStore() = default;
  virtual Generator<GcCasEntry> EnumerateAll(std::string workspaceRoot, std::stop_token stop) = 0;
  // True when this call removed the file; false when it was already gone or could not be
  // removed (it stays and is found again by the next collection).
  virtual bool Delete(const std::string& workspaceRoot, const GcCasEntry& entry,
                      std::stop_token stop) = 0;
};

}  // namespace kovra
