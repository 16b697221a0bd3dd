#include "core/space/SpaceService.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "core/cas/manifestdb/ManifestDbSchemaVersion.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/KovraSpaceNameRules.h"
#include "core/common/RefusalErrors.h"
#include "core/common/TemporaryFileNames.h"
#include "core/common/fs/DurableFiles.h"
#include "core/common/fs/FolderProbe.h"
#include "core/common/fs/RepositoryFolders.h"
#include "core/common/fs/SafeFs.h"
#include "core/common/fs/SmallTextFile.h"
#include "core/common/fs/UniqueDir.h"
#include "core/common/sqlite/SqliteConnection.h"
#include "core/common/sqlite/SqliteError.h"
#include "core/common/sqlite/SqliteStatement.h"
#include "core/common/sqlite/SqliteTransaction.h"
#include "core/repair/database/RepairSpaceRename.h"

namespace kovra {
namespace {


// Moves a space folder without ever replacing a folder that appeared at the target.
void MoveFolder(const std::string& from, const std::string& to) {
  if (DurableFiles::RenameNoReplace(from, to) == DurableFiles::RenameOutcome::TargetExists) {
    throw IoError(fmt::format("Could not move '{}' to '{}': the target already exists.", from, to));
  }
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int ParseStage(std::string_view text) {
  text = AsciiText::Trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

bool IsNoSuchColumn(const SqliteError& e) {
  return (e.Code() & 0xff) == SQLITE_ERROR && AsciiText::ContainsIgnoreCase(e.what(), "no such column");
}

}  // namespace

SpaceService::SpaceService(std::string_view workspaceRoot) {
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  workspaceRoot_ = KovraPaths::NormalizeRoot(workspaceRoot);
  kovraRoot_ = KovraPaths::GetKovraRoot(workspaceRoot_);
  snapshotsRoot_ = KovraPaths::GetSnapshotsRoot(workspaceRoot_);
  dbPath_ = KovraPaths::GetManifestDbPath(workspaceRoot_);
}

std::vector<std::string> SpaceService::List() const {
  std::vector<std::string> names;
  std::vector<std::string> folders;
  try {
    folders = RepositoryFolders::ListFolders(snapshotsRoot_);
  } catch (const RepositoryDamageError&) {
    throw;  // a link in place of the snapshots folder or of a space's folder
  } catch (const std::exception&) {
    return names;
  }
  for (std::string& name : folders) {
    if (name != "current" && KovraSpaceNameRules::IsValid(name)) names.push_back(std::move(name));
  }
  return names;
}

SpaceService::EffectiveSpace SpaceService::ResolveEffectiveSpace(std::string_view requested) const {
  if (!AsciiText::IsBlank(requested)) return {std::string(requested), "cli"};
  if (auto pointer = ReadCurrentPointer()) return {*pointer, "current-file"};
  return {"main", "default"};
}

void SpaceService::Create(std::string_view name, std::stop_token stop) {
  EnsureRepoInitialized();
  ValidateName(name);
  ThrowIfCancellationRequested(stop);
  if (name == "current") {
    throw InvalidOperationError(
        "space name 'current' is reserved for the current-space pointer file.");
  }
  RefuseNameOfPendingRename(name, stop);
  if (FindExistingName(name)) {
    throw InvalidOperationError(fmt::format("space '{}' already exists.", name));
  }
  DurableFiles::EnsureDirectories(SpacePath(name));
}

void SpaceService::Use(std::string_view name, std::stop_token stop) {
  EnsureRepoInitialized();
  ValidateName(name);
  ThrowIfCancellationRequested(stop);
  const auto found = FindExistingName(name);
  if (!found) throw InvalidOperationError(fmt::format("space '{}' does not exist.", name));
  WriteCurrentPointer(*found);
}

void SpaceService::Rename(std::string_view oldName, std::string_view newName,
                          std::stop_token stop) {
  EnsureRepoInitialized();
  ValidateName(oldName);
  ValidateName(newName);
  ThrowIfCancellationRequested(stop);
  RecoverPendingRename(stop);

  const auto found = FindExistingName(oldName);
  if (!found) throw InvalidOperationError(fmt::format("space '{}' does not exist.", oldName));
  const std::string old = *found;
  const std::string renamed(newName);
  if (old == renamed) {
    throw InvalidOperationError(fmt::format(
        "rename is not allowed when the new name is effectively the same as the old name: "
        "'{}' -> '{}'.",
        old, renamed));
  }
  if (renamed == "current") {
    throw InvalidOperationError(
        "space name 'current' is reserved for the current-space pointer file.");
  }
  ThrowIfCancellationRequested(stop);
  if (DurableFiles::Exists(SpacePath(renamed))) {
    throw InvalidOperationError(fmt::format("space '{}' already exists.", renamed));
  }
  if (HasAnyLiveSnapshots(renamed, stop)) {
    throw InvalidOperationError(fmt::format(
        "space '{}' already exists (manifest history found in: {}).", renamed, dbPath_));
  }
  if (!FolderProbe::IsRealDirectory(SpacePath(old))) {
    throw InvalidOperationError(fmt::format("space directory not found: {}", SpacePath(old)));
  }

  // Past the manifest.db step the rename can only be finished, so repair.db must take it too.
  RepairSpaceRename::RequireRenamable(workspaceRoot_);

  const std::string tempName = TemporaryFileNames::ForSpaceRename();
  WriteJournal({old, renamed, tempName, 0});
  try {
    MoveFolder(SpacePath(old), SpacePath(tempName));
    AdvanceJournal(1);
    RenameInManifestDb(old, renamed, stop);
    AdvanceJournal(2);
    RepairSpaceRename::Apply(workspaceRoot_, old, renamed);
    MoveFolder(SpacePath(tempName), SpacePath(renamed));
    AdvanceJournal(3);
    if (ReadCurrentPointer() == old) WriteCurrentPointer(renamed);
    DurableFiles::RemoveQuietly(JournalPath());
  } catch (...) {
    const std::exception_ptr first = std::current_exception();
    try {
      RecoverPendingRename({});
    } catch (...) {
      // The journal stays for the next Rename or Delete; the first failure is the one to report.
    }
    std::rethrow_exception(first);
  }
}

void SpaceService::Delete(std::string_view name, std::stop_token stop) {
  EnsureRepoInitialized();
  ValidateName(name);
  ThrowIfCancellationRequested(stop);
  RecoverPendingRename(stop);

  const auto found = FindExistingName(name);
  if (!found) throw InvalidOperationError(fmt::format("space '{}' does not exist.", name));
  const std::string space = *found;
  if (ReadCurrentPointer() == space) {
    throw InvalidOperationError(fmt::format(
        "space '{}' is current (cannot delete). Switch to another space first.", space));
  }
  const std::string path = SpacePath(space);
  if (FolderProbe::IsRealDirectory(path)) {
    UniqueDir dir = UniqueDir::Open(path);
    if (!dir.IsOpen()) {
      throw IoError(fmt::format("Could not list the space folder '{}': {}.", path,
                                std::strerror(errno)));
    }
    if (dir.Next() != nullptr) {
      throw InvalidOperationError(fmt::format(
          "space '{}' has snapshot data under: {}. Rename/Delete is only allowed for empty "
          "spaces.",
          space, path));
    }
  }
  if (HasAnyLiveSnapshots(space, stop)) {
    throw InvalidOperationError(fmt::format(
        "space '{}' has manifest history in: {}. Rename/Delete is only allowed for empty spaces.",
        space, dbPath_));
  }
  if (FolderProbe::IsRealDirectory(path) && !SafeFs::TryRemoveEmptyDirectory(path)) {
    throw IoError(
        fmt::format("Could not delete the space folder '{}': {}.", path, std::strerror(errno)));
  }
}

void SpaceService::RecoverPendingRename(std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  if (!DurableFiles::Exists(JournalPath())) return;
  const Journal journal = ReadJournal();
  const std::string oldPath = SpacePath(journal.OldName);
  const std::string newPath = SpacePath(journal.NewName);
  const std::string tempPath = SpacePath(journal.TempName);
  const bool hasOld = FolderProbe::IsRealDirectory(oldPath);
  const bool hasNew = FolderProbe::IsRealDirectory(newPath);
  const bool hasTemp = FolderProbe::IsRealDirectory(tempPath);
  if (hasTemp && (hasOld || hasNew)) {
    throw InvalidOperationError(fmt::format(
        "space rename recovery failed due to inconsistent directory state. old='{}', new='{}', "
        "tmp='{}'.",
        oldPath, newPath, tempPath));
  }

  bool oldPresent = false;
  bool newPresent = false;
  const bool probed =
      TryGetPresence(journal.OldName, oldPresent) && TryGetPresence(journal.NewName, newPresent);
  if (probed && oldPresent && newPresent) {
    throw InvalidOperationError(fmt::format(
        "space rename recovery failed: manifest db contains both old and new spaces ('{}', "
        "'{}').",
        journal.OldName, journal.NewName));
  }
  std::string target;
  if (probed && oldPresent) {
    target = oldPath;
  } else if (probed && newPresent) {
    target = newPath;
  } else {
    target = journal.Stage >= 2 ? newPath : oldPath;
  }

  if (hasTemp) {
    MoveFolder(tempPath, target);
  } else if (!hasOld && !hasNew) {
    throw InvalidOperationError(fmt::format(
        "space rename recovery failed: none of old/new/tmp directories exist. old='{}', "
        "new='{}', tmp='{}'.",
        oldPath, newPath, tempPath));
  }
  // The repair sets move only after manifest.db committed the new name, so a rename that is
  // finished may still have to move them; one that is undone never moved them.
  if (target == newPath) {
    RepairSpaceRename::Apply(workspaceRoot_, journal.OldName, journal.NewName);
  }
  if (FolderProbe::IsRealDirectory(newPath) && ReadCurrentPointer() == journal.OldName) {
    try {
      WriteCurrentPointer(journal.NewName);
    } catch (const std::exception&) {
      // Readers fall back to "main" on a stale pointer; the folders are already consistent.
    }
  }
  DurableFiles::RemoveQuietly(JournalPath());
}

void SpaceService::RefuseNameOfPendingRename(std::string_view name, std::stop_token stop) {
  try {
    RecoverPendingRename(stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const std::exception&) {
    // The journal stays; whether it names `name` is decided below.
  }
  if (!DurableFiles::Exists(JournalPath())) return;
  std::optional<Journal> journal;
  try {
    journal = ReadJournal();
  } catch (const std::exception&) {
    // A journal that cannot be read may name any space.
  }
  if (journal && journal->OldName != name && journal->NewName != name) return;
  throw InvalidOperationError(fmt::format(
      "space '{}' cannot be created while an unfinished space rename is recorded in: {}. Run "
      "`kovra space rename` again to finish it first.",
      name, JournalPath()));
}

std::optional<std::string> SpaceService::ReadCurrentPointer() const {
  auto text = SmallTextFile::TryReadAll(KovraPaths::GetCurrentSpaceFilePath(workspaceRoot_));
  if (!text) return std::nullopt;
  if (text->rfind("\xEF\xBB\xBF", 0) == 0) text->erase(0, 3);
  const std::string_view trimmed = AsciiText::Trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string SpaceService::JournalPath() const {
  return KovraPaths::Combine(KovraPaths::GetTempRoot(workspaceRoot_), "space-rename.journal");
}

void SpaceService::EnsureRepoInitialized() const {
  // A link in place of the snapshots folder is damage, which the probe reports with its path.
  if (!FolderProbe::IsRealDirectory(kovraRoot_) || !FolderProbe::IsDirectory(snapshotsRoot_)) {
    throw InvalidOperationError(fmt::format(
        ".kovra is missing or not initialized. Run `kovra init` first: {}", kovraRoot_));
  }
}

void SpaceService::ValidateName(std::string_view name) {
  if (!KovraSpaceNameRules::IsValid(name)) {
    throw ArgumentError(
        "Invalid space name. Must match: [a-z][a-z0-9_-]{0,63} (e.g., 'main', 'work_a', "
        "'exp-01').",
        "name");
  }
}

std::optional<std::string> SpaceService::FindExistingName(std::string_view name) const {
  for (const std::string& listed : List()) {
    if (listed == name) return listed;
  }
  return std::nullopt;
}

void SpaceService::WriteCurrentPointer(const std::string& name) const {
  EnsureRepoInitialized();
  if (!FolderProbe::IsRealDirectory(snapshotsRoot_)) {
    throw InvalidOperationError(
        fmt::format("snapshots dir missing: {}. Run `kovra init`.", snapshotsRoot_));
  }
  SmallTextFile::WriteAtomically(KovraPaths::GetCurrentSpaceFilePath(workspaceRoot_), name + "\n");
}

void SpaceService::WriteJournal(const Journal& journal) const {
  DurableFiles::EnsureDirectories(KovraPaths::GetTempRoot(workspaceRoot_));
  SmallTextFile::WriteAtomically(
      JournalPath(), fmt::format("{}\n{}\n{}\n{}\n", journal.OldName, journal.NewName,
                                 journal.TempName, journal.Stage));
}

SpaceService::Journal SpaceService::ReadJournal() const {
  const std::string path = JournalPath();
  std::string text = SmallTextFile::ReadAll(path);
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 3 || AsciiText::IsBlank(lines[0]) || AsciiText::IsBlank(lines[1]) ||
      AsciiText::IsBlank(lines[2])) {
    throw InvalidOperationError(fmt::format("invalid space rename journal: {}", path));
  }
  Journal journal{std::string(AsciiText::Trim(lines[0])), std::string(AsciiText::Trim(lines[1])),
                  std::string(AsciiText::Trim(lines[2])), 0};
  // The names become paths below R/snapshots: a journal edited by hand must not point elsewhere.
  if (!KovraSpaceNameRules::IsValid(journal.OldName) ||
      !KovraSpaceNameRules::IsValid(journal.NewName) ||
      !TemporaryFileNames::IsSpaceRename(journal.TempName)) {
    throw InvalidOperationError(fmt::format("invalid space rename journal: {}", path));
  }
  if (lines.size() > 3) journal.Stage = ParseStage(lines[3]);
  return journal;
}

void SpaceService::AdvanceJournal(int stage) const {
  Journal journal = ReadJournal();
  journal.Stage = stage;
  WriteJournal(journal);
}

void SpaceService::RenameInManifestDb(const std::string& oldName, const std::string& newName,
                                      std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  if (!ManifestDbExists() || !HasAnySnapshots(oldName, stop)) return;
  if (HasAnySnapshots(newName, stop)) {
    throw InvalidOperationError(fmt::format(
        "space '{}' already exists (manifest history found in: {}).", newName, dbPath_));
  }
  try {
    SqliteConnection connection(dbPath_, SqliteConnection::Mode::ReadWrite);
    ManifestDbSchemaVersion::RequireSupported(connection);
    connection.Execute(
        "PRAGMA foreign_keys=ON;PRAGMA journal_mode=WAL;PRAGMA synchronous=NORMAL;"
        "PRAGMA busy_timeout=5000;PRAGMA query_only=OFF;");
    SqliteTransaction transaction(connection);
    auto count = connection.Prepare("SELECT COUNT(*) FROM snapshots WHERE space = $old;");
    count.Bind(1, oldName);
    count.Step();
    const std::int64_t expected = count.GetInt64(0);
    if (expected >= 1) {
      const std::string prefix = ".kovra/snapshots/" + newName + "/";
      for (const char* table : {"snapshots", "snapshot_tombstones"}) {
        auto update = connection.Prepare(fmt::format(
            "UPDATE {} SET space = $new, snapshot_root_rel = $newPrefix || snapshot_id "
            "WHERE space = $old;",
            table));
        update.Bind(1, newName).Bind(2, prefix).Bind(3, oldName);
        update.Run();
        const int changed = connection.Changes();
        if (std::string_view(table) == "snapshots" && changed != expected) {
          throw InvalidOperationError(fmt::format(
              "manifest db rename failed: expected to update {} snapshot rows, but updated {}.",
              expected, changed));
        }
      }
    }
    transaction.Commit();
  } catch (const InvalidDataError&) {
    throw;  // a database of a newer schema, or a link in its place: said as it is
  } catch (const std::exception& e) {
    std::throw_with_nested(InvalidOperationError(fmt::format(
        "failed to update manifest db for space rename: '{}' -> '{}' (db: {}). Reason: {}",
        oldName, newName, dbPath_, e.what())));
  }
}

bool SpaceService::ManifestDbExists() const { return DurableFiles::Exists(dbPath_); }

bool SpaceService::QueryPresence(const std::string& space) const {
  SqliteConnection connection(dbPath_, SqliteConnection::Mode::ReadOnly);
  connection.SetBusyTimeout(5000);
  connection.Execute("PRAGMA query_only=ON;");
  ManifestDbSchemaVersion::RequireSupported(connection);
  try {
    auto query =
        connection.Prepare("SELECT 1 FROM snapshots WHERE space = $space AND status <> 2 LIMIT 1;");
    query.Bind(1, space);
    return query.Step();
  } catch (const SqliteError& e) {
    if (!IsNoSuchColumn(e)) throw;
  }
  auto legacy = connection.Prepare("SELECT 1 FROM snapshots WHERE space = $space LIMIT 1;");
  legacy.Bind(1, space);
  return legacy.Step();
}

bool SpaceService::HasAnySnapshots(const std::string& space, std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  if (!ManifestDbExists()) return false;
  try {
    return QueryPresence(space);
  } catch (const InvalidDataError&) {
    throw;  // a database of a newer schema, or a link in its place: said as it is
  } catch (const std::exception&) {
    std::throw_with_nested(InvalidOperationError(fmt::format(
        "failed to read manifest db: {}. Rename/Delete is blocked for safety.", dbPath_)));
  }
}

bool SpaceService::HasAnyLiveSnapshots(const std::string& space, std::stop_token stop) const {
  ThrowIfCancellationRequested(stop);
  if (!ManifestDbExists()) return false;
  try {
    return QueryPresence(space);
  } catch (const InvalidDataError&) {
    throw;  // a database of a newer schema, or a link in its place: said as it is
  } catch (const std::exception&) {
    std::throw_with_nested(InvalidOperationError(fmt::format(
        "failed to query manifest history for space '{}' in: {}", space, dbPath_)));
  }
}

bool SpaceService::TryGetPresence(const std::string& space, bool& present) const noexcept {
  present = false;
  try {
    if (!ManifestDbExists()) return true;
    present = QueryPresence(space);
    return true;
  } catch (...) {
    return false;
  }
}

std::string SpaceService::SpacePath(std::string_view name) const {
  return KovraPaths::Combine(snapshotsRoot_, name);
}

}  // namespace kovra
