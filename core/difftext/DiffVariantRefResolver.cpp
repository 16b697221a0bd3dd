#include "core/difftext/DiffVariantRefResolver.h"

#include <filesystem>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraPaths.h"
#include "core/common/fs/DurableFiles.h"
#include "core/diff/DiffPathUtil.h"
#include "core/difftext/DiffVariantUserException.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

namespace fs = std::filesystem;

bool EntryExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::symlink_status(path, error));
}

// Older databases lack the tree columns, and snapshots written before trees have no root: both are
// read from the per-file tables, with the case rule that their platform flag implies.
bool IsTreelessSnapshot(const InvalidOperationError& error) {
  return AsciiText::ContainsIgnoreCase(error.what(), "missing required snapshot columns") ||
         AsciiText::ContainsIgnoreCase(error.what(), "does not have root_tree_hash");
}

}  // namespace

bool DiffVariantRefResolver::IsDotToken(std::string_view token) {
  return DiffPathUtil::IsWorkingFolderToken(token);
}

DiffVariantRef DiffVariantRefResolver::Resolve(const std::string& workspaceRoot,
                                               const std::string& space, const std::string& token,
                                               std::stop_token stop) {
  DiffVariantRef ref;
  ref.Token = token;
  if (IsDotToken(token)) {
    ref.Kind = DiffVariantRefKind::WorkingFolder;
    ref.Display = ".";
    return ref;
  }
  if (EntryExists(KovraPaths::ToFullPathIfRelative(workspaceRoot, token))) {
    throw DiffVariantUserException(
        "Path input is not supported for diff-file/diff-text. Use '.' for working folder, or a "
        "snapshot selector (<id|@N>). Input: " +
        token);
  }
  const std::string dbPath = KovraPaths::GetManifestDbPath(workspaceRoot);
  if (!DurableFiles::Exists(dbPath)) {
    throw DiffVariantUserException("manifest.db not found: " + dbPath);
  }
  // "@N", ids and prefixes mean here what they mean in every other command, with the same exit
  // code for each way they can fail.
  const SnapshotSelector selector = SnapshotSelector::Parse(token, SnapshotSelectorWording::Diff);
  ManifestDbReader reader(dbPath);
  const ManifestSnapshotRef found = selector.ResolveReference(reader, workspaceRoot, space, stop);
  ThrowIfCancellationRequested(stop);

  std::optional<std::int32_t> status;
  try {
    const ManifestSnapshotTreeMeta meta = reader.GetSnapshotTreeMeta(found.Seq, stop);
    ref.IsWindowsSnapshot = meta.IsWindows;
    ref.CaseSensitive = meta.CaseSensitive;
    ref.HasTree = !AsciiText::IsBlank(meta.RootTreeHash);
    status = meta.Status;
  } catch (const InvalidOperationError& error) {
    if (!IsTreelessSnapshot(error)) throw;
    const ManifestSnapshotMeta meta = reader.GetSnapshotMeta(found.Seq, stop);
    ref.IsWindowsSnapshot = meta.IsWindows;
    ref.CaseSensitive = !meta.IsWindows;
    ref.HasTree = false;
    status = meta.Status;
  }
  if (status && *status != 1) {
    throw DiffVariantUserException("Snapshot '" + found.SnapshotId +
                                   "' is not finalized (status=" + std::to_string(*status) +
                                   ").");
  }
  ref.Kind = DiffVariantRefKind::Snapshot;
  ref.Display = token;
  ref.ManifestDbPath = dbPath;
  ref.SnapshotSeq = found.Seq;
  ref.SnapshotId = found.SnapshotId;
  return ref;
}

}  // namespace kovra
