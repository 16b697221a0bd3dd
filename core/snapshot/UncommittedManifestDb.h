#pragma once

#include <string>

namespace kovra {

// The manifest.db a first save leaves when it is killed before its first commit: a file without
// the snapshots table (empty, or with the journal of its first transaction beside it). Commands
// that read take it for no manifest.db yet, so a repository that never held a snapshot says so in
// their words for a missing database, not in SQLite's. Not when the repository holds history all
// the same (a chunk file, a snapshot folder no killed run marked as its own, NewSnapshotMarkers):
// then the database lost it, which is damage for the opening and the checks to report.
//
// Call under the repository lock, so a journal beside the database is one a killed run left.
class UncommittedManifestDb {
 public:
  // True for such a database in the repository of `workspaceRoot`. A journal beside it is rolled
  // back first where the database may be written, as SQLite does on a writing connection. Never
  // throws: what cannot be looked at is left to the opening, which reports it.
  static bool IsUncommitted(const std::string& workspaceRoot) noexcept;
};

}  // namespace kovra
