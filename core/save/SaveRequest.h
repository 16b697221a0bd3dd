#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovra {

// One save as its callers (the save command, autosave) describe it. The save is scoped when at
// least one folder or file scope is given.
struct SaveRequest {
  std::string WorkspaceRoot;  // full path of the working folder, which holds .kovra
  std::string Space;          // an existing, valid space name
  // The note of the new snapshot; none gives an empty note.
  std::optional<std::string> Message;
  // Full: the file-metadata cache is not read and every stored chunk met is validated once.
  bool Full = false;
  std::vector<std::string> DirScopes;   // workspace-relative, as typed
  std::vector<std::string> FileScopes;  // workspace-relative, as typed
  // The base snapshot of a scoped save; none or blank: the newest of the space.
  std::optional<std::string> BaseSelector;
  int Workers = 1;  // file workers, at least 1
  // Keep nothing when the new snapshot's root tree equals that of the space's newest complete
  // snapshot: the pending snapshot is undone as a failed save would be (see SaveResult).
  bool SkipWhenUnchanged = false;

  bool Scoped() const noexcept { return !DirScopes.empty() || !FileScopes.empty(); }
};

// What a scoped save laid over which base.
struct ScopedSaveSummary {
  std::string BaseSnapshotId;
  std::int64_t BaseSeq = 0;
  std::size_t ScopeDirs = 0;           // folder scopes that exist and were saved
  std::size_t MissingDirs = 0;         // folder scopes that do not exist: deleted
  std::size_t ScopeFiles = 0;          // file scopes that exist and were saved
  std::size_t MissingFiles = 0;        // file scopes that do not exist: deleted
  std::size_t Deletes = 0;
};

// The outcome of a save: a committed snapshot, or, when the request skips an unchanged save and
// the tree matched, nothing kept and the id of the matching snapshot in UnchangedSince.
struct SaveResult {
  std::string SnapshotId;  // the new snapshot's id (undone again when UnchangedSince is set)
  std::string ManifestPath;
  int ZstdLevel = 0;
  std::optional<ScopedSaveSummary> Scoped;
  // Set when the snapshot is committed but the file-metadata cache could not be updated, or when
  // the cache was found damaged and moved aside (also when nothing was kept).
  std::optional<std::string> CacheWarning;
  // The space's newest complete snapshot, whose tree equals this save's; set only when the
  // request skips unchanged saves, and then nothing of this save remains.
  std::optional<std::string> UnchangedSince;
};

}  // namespace kovra
