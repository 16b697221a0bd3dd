#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "core/cas/manifestdb/ManifestSnapshotRef.h"
#include "core/cas/manifestdb/TreeStats.h"
#include "core/save/SaveRequest.h"
#include "core/save/TreeOverlayBuilder.h"

namespace kovra {

class ISaveObserver;
class ManifestDbReader;
class ManifestDbSnapshotWriter;
class SaveStages;
struct ManifestSnapshotBaseRow;

// The scoped save (`--dir`/`--file`): a new snapshot equal to a base snapshot of the space except
// inside the scopes. It reduces the scopes, resolves and checks the base, checks every scope
// against the workspace (refusing .kovra, paths that escape the workspace, folders reached through
// symbolic links, a folder scope that is a file and a file scope that is a folder), saves each
// existing scope through the save's stages (ScopedSaveScanner), lays the results over the base
// tree with TreeOverlayBuilder and hands the new trees to the writer. It returns the new root and
// totals for the caller to commit; it never commits, publishes or prints anything.
//
// Runs on the caller's thread. Failures before the first scan have stored nothing; after it, what
// was stored stays for the save's transaction to undo. Messages decide the exit code: the safety
// phrases give 5, not-found phrases 4.
class ScopedSaveFlow {
 public:
  struct Outcome {
    std::string RootTreeHash;
    TreeStats Stats;
    ScopedSaveSummary Summary;
    std::vector<std::string> SkipLines;  // per scanned folder scope, in scan order
  };

  static Outcome Run(const SaveRequest& request, SaveStages& stages,
                     ManifestDbSnapshotWriter& writer, const std::string& manifestPath,
                     ISaveObserver* observer, std::stop_token stop);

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
