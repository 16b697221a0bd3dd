#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/cas/manifestdb/TreeStats.h"
#include "core/cas/save/SaveProgress.h"
#include "core/cas/save/TreeOverlayBuilder.h"
#include "core/common/IProgressSink.h"

namespace kovra {

class IFileMetaCache;
class IHashCalculator;
class ManifestDbReader;
class ManifestDbSnapshotWriter;
class ZstdCasChunkStore;
struct ManifestSnapshotBaseRow;

// The scoped flow of `kovra save --dir/--file`: a new snapshot equal to a base snapshot of the
// space except inside the scopes. It reduces the scopes, resolves and checks the base, checks
// every scope against the workspace (refusing .kovra, paths that escape the workspace and folders
// reached through symbolic links), saves each existing scope with ScopedSaveScanner, lays the
// results over the base tree with TreeOverlayBuilder, records the new trees, totals and root in
// the snapshot writer, completes it and prints the four scope lines.
//
// It runs inside the save command's preparation and failure handling, on the command's thread.
// Failures before the first scan change nothing on disk; a failure from the first scan on first
// deletes the chunk files the scans created, then propagates unchanged; the command then drops
// the pending snapshot. Messages decide the exit code: the safety phrases give 5, not-found
// phrases 4.
class ScopedSaveFlow {
 public:
  struct Context {
    std::string WorkspaceRoot;  // full path
    std::string Space;
    std::vector<std::string> DirScopes;
    std::vector<std::string> FileScopes;
    std::optional<std::string> BaseSelector;
    bool FullSave = false;
    int Parallelism = 1;
    IFileMetaCache* Cache = nullptr;
    ZstdCasChunkStore* ChunkStore = nullptr;
    const IHashCalculator* HashCalculator = nullptr;
    IProgressSink<SaveProgress>* Progress = nullptr;
    std::function<void(const std::string&)> LineSink;
    std::string ManifestPath;
    ManifestDbSnapshotWriter* Writer = nullptr;
  };

  // Completes the writer on success and prints the scope lines to `out`.
  static void Run(const Context& context, std::ostream& out, std::stop_token stop);

  // Normalised folder scopes without duplicates or scopes inside other scopes (shorter first,
  // then ordinal), and normalised file scopes outside every kept folder, first mention kept, in
  // input order. The normaliser's InvalidOperationError for bad paths.
  static std::pair<std::vector<std::string>, std::vector<std::string>> NormalizeAndReduceScopes(
      const std::vector<std::string>& dirScopes, const std::vector<std::string>& fileScopes);
  // Whether any "/"- or "\"-separated segment is exactly ".kovra".
  static bool IsInternalKovraPath(std::string_view logicalPath);
  // The full path of the scope, lexically inside the workspace root; InvalidOperationError
  // "Scoped path escapes workspace root. ..." otherwise.
  static std::string CombineUnderWorkspace(const std::string& workspaceRootFull,
                                           const std::string& logicalPath);
  // No selector: the newest snapshot; else as SnapshotSelector resolves it.
  static ManifestSnapshotRef ResolveBaseSnapshot(ManifestDbReader& reader,
                                                 const std::string& workspaceRoot,
                                                 const std::string& space,
                                                 const std::optional<std::string>& selector,
                                                 std::stop_token stop);

  // The new snapshot's totals from the base row and the edits: every folder the new tree holds is
  // counted, including new scope folders and parents the overlay creates.
  struct ScopeStats {
    std::vector<std::pair<std::string, TreeStats>> Dirs;   // replaced folders, below each
    std::vector<std::pair<std::string, TreeStats>> Files;  // upserted files and links
    std::vector<std::string> Deletes;
  };
  static TreeStats ComputeScopedSnapshotStats(ManifestDbReader& reader, const ScopeStats& scopes,
                                              const ManifestSnapshotBaseRow& base,
                                              std::stop_token stop);
};

}  // namespace kovra
