#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kovra {

// The spaces of one workspace: the folders R/snapshots/<name>, the current-space pointer
// R/snapshots/current ("<name>\n"), and the journaled rename that moves a space folder and renames
// the space's rows of manifest.db (tables snapshots and snapshot_tombstones) in one transaction,
// then the space's repair sets in repair.db (RepairSpaceRename) in another, once manifest.db has
// committed the new name.
//
// A rename writes R/tmp/space-rename.journal (old, new, temporary folder name, stage 0-3) before
// its first move and advances the stage after each step; an interrupted rename is finished or
// undone by RecoverPendingRename, which the command host runs under the lock before every command
// and Create, Rename and Delete run again first; Create refuses a name that a journal still left
// in place names. The pointer and the journal are replaced whole through exclusive temporary
// files. Space folders move only by renames that never replace an existing folder.
//
// One instance serves one command run on the main thread; the repository lock keeps other
// commands out. Failures: ArgumentError ("name") for a name that fails the space-name rule,
// InvalidOperationError with the refusal's message, UnsupportedSchemaError for a manifest.db or
// repair.db of a schema version this build does not know (left unchanged; checked before a rename
// changes anything), IoError for file-system failures,
// OperationCanceledError when `stop` was requested before a change. Nothing is printed.
class SpaceService {
 public:
  struct EffectiveSpace {
    std::string Name;
    // "cli" (requested), "current-file" (the pointer) or "default" ("main").
    std::string Source;
  };

  // Throws ArgumentNullError ("workspaceRoot") for a blank root.
  explicit SpaceService(std::string_view workspaceRoot);

  // The valid space names among the folders of R/snapshots, in directory order; empty when the
  // folder is missing. Temporary rename folders and "current" are never listed.
  std::vector<std::string> List() const;
  // A non-blank request unchanged (not validated), else the pointer's name, else "main".
  EffectiveSpace ResolveEffectiveSpace(std::string_view requested = {}) const;

  void Create(std::string_view name, std::stop_token stop);
  void Use(std::string_view name, std::stop_token stop);
  void Rename(std::string_view oldName, std::string_view newName, std::stop_token stop);
  // Only a space without snapshot folders and without live manifest rows that is not current.
  void Delete(std::string_view name, std::stop_token stop);

  // Finishes or undoes an interrupted rename recorded in the journal, then deletes the journal;
  // does nothing without a journal. Never changes manifest.db: whether the interrupted run's
  // database step committed is read from the rows. A rename it finishes also moves the space's
  // repair sets, which the interrupted run may not have done yet.
  void RecoverPendingRename(std::stop_token stop);

  // The trimmed pointer text, or no result when the file is missing, blank or unreadable.
  // RefusedFileError for a pointer that is a link, not a regular file or oversized.
  std::optional<std::string> ReadCurrentPointer() const;
  std::string JournalPath() const;
  const std::string& WorkspaceRoot() const noexcept { return workspaceRoot_; }

 private:
  struct Journal {
    std::string OldName;
    std::string NewName;
    std::string TempName;
    int Stage = 0;
  };

  void EnsureRepoInitialized() const;
  // Recovers a pending rename; refuses `name` when a journal that is still there names it or
  // cannot be read, since the space's history may sit in the temporary folder.
  void RefuseNameOfPendingRename(std::string_view name, std::stop_token stop);
  static void ValidateName(std::string_view name);
  std::optional<std::string> FindExistingName(std::string_view name) const;
  void WriteCurrentPointer(const std::string& name) const;
  void WriteJournal(const Journal& journal) const;
  Journal ReadJournal() const;
  void AdvanceJournal(int stage) const;
  void RenameInManifestDb(const std::string& oldName, const std::string& newName,
                          std::stop_token stop) const;
  bool ManifestDbExists() const;
  // Rows of `space` with status <> 2 (any row on a database without a status column).
  bool QueryPresence(const std::string& space) const;
  bool HasAnySnapshots(const std::string& space, std::stop_token stop) const;
  bool HasAnyLiveSnapshots(const std::string& space, std::stop_token stop) const;
  bool TryGetPresence(const std::string& space, bool& present) const noexcept;
  std::string SpacePath(std::string_view name) const;

  std::string workspaceRoot_;
  std::string kovraRoot_;
  std::string snapshotsRoot_;
  std::string dbPath_;
};

}  // namespace kovra
