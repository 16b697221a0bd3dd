#pragma once

#include "core/gc/IGcManifestSource.h"

namespace kovra {

// The workspace's one manifest database, R/store/manifests/manifest.db. The stream is lazy:
// ArgumentError "workspaceRoot is required." for a blank root and FileNotFoundError "manifest.db
// not found. This workspace is not migrated or is corrupted." come from its first pull.
// Stateless; any thread.
class FileSystemGcManifestSource final : public IGcManifestSource {
 public:
  Generator<GcManifestRef> EnumerateManifests(std::string workspaceRoot,
                                              std::stop_token stop) override;
};

}  // namespace kovra
