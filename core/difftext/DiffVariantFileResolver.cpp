#include "core/difftext/DiffVariantFileResolver.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraPaths.h"
#include "core/difftext/DiffVariantUserException.h"

namespace kovra {

DiffVariantFileResolver::FilePair DiffVariantFileResolver::ResolvePair(
    const std::string& workspaceRoot, const DiffVariantRef& left, const DiffVariantRef& right,
    const std::string& logicalPath, std::stop_token stop) {
  FilePair pair;
  if (left.IsWorkingFolder() || right.IsWorkingFolder()) {
    pair.Workspace = std::make_shared<const ConfinedDirectory>(workspaceRoot);
  }
  const auto resolve = [&](const DiffVariantRef& ref) {
    return ref.IsWorkingFolder() ? ResolveWorkingFile(*pair.Workspace, ref, logicalPath)
                                 : ResolveSnapshotFile(ref, logicalPath, stop);
  };
  pair.Left = resolve(left);
  pair.Right = resolve(right);
  return pair;
}

DiffVariantFileEntry DiffVariantFileResolver::ResolveWorkingFile(const ConfinedDirectory& workspace,
                                                                 const DiffVariantRef& ref,
                                                                 const std::string& logicalPath) {
  DiffVariantFileEntry entry;
  entry.Ref = ref;
  entry.LogicalPath = logicalPath;
  entry.WorkingPath = workspace.FullPath(logicalPath);

  std::vector<std::string> segments;
  try {
    segments = ConfinedDirectory::SplitChecked(logicalPath);
  } catch (const InvalidOperationError&) {
    throw DiffVariantUserException("Path escapes workspace: " + logicalPath);
  }
  if (segments.empty()) throw DiffVariantUserException("Path escapes workspace: " + logicalPath);
  if (AsciiText::EqualsIgnoreCase(segments.front(), ".kovra")) {
    throw DiffVariantUserException("Path is inside the repository folder: " + logicalPath);
  }

  // Every folder on the way must be a real folder: a link there could lead anywhere.
  std::string walked;
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
    walked = walked.empty() ? segments[i] : walked + "/" + segments[i];
    switch (workspace.TypeOf(walked)) {
      case ConfinedDirectory::EntryType::Directory:
        continue;
      case ConfinedDirectory::EntryType::Symlink:
        throw DiffVariantUserException("Path escapes workspace: " + logicalPath);
      default:
        return entry;  // nothing can stand below a missing folder or a file
    }
  }

  std::string leaf;
  const UniqueFd parent = workspace.OpenParent(logicalPath, false, leaf);
  struct stat info {};
  if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return entry;
  entry.Exists = true;
  if (S_ISDIR(info.st_mode)) {
    entry.IsDirectory = true;
    return entry;
  }
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::fstatat(parent.Get(), leaf.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode)) {
      entry.IsDirectory = true;
      return entry;
    }
  }
  entry.IsSpecial = !S_ISREG(info.st_mode);
  entry.Bytes = static_cast<std::int64_t>(info.st_size);
  return entry;
}

DiffVariantFileEntry DiffVariantFileResolver::ResolveSnapshotFile(const DiffVariantRef& ref,
                                                                  const std::string& logicalPath,
                                                                  std::stop_token stop) {
  ThrowIfCancellationRequested(stop);
  DiffVariantFileEntry entry;
  entry.Ref = ref;
  entry.LogicalPath = logicalPath;
  ManifestDbSelection selection;
  selection.Files = std::vector<std::string>{logicalPath};
  ManifestDbReader reader(ref.ManifestDbPath.value_or(""));
  auto rows = ref.HasTree ? reader.EnumerateFilesFromTree(ref.SnapshotSeq, selection, stop)
                          : reader.EnumerateFiles(ref.SnapshotSeq, selection,
                                                  ref.IsWindowsSnapshot, stop);
  if (!rows.Next()) return entry;
  const ManifestFileRow& row = rows.Current();
  entry.Exists = true;
  entry.LogicalPath = row.RelativePath;
  entry.Bytes = row.Bytes;
  entry.ContentHash = row.ContentHash;
  return entry;
}

std::optional<std::string> DiffVariantFileResolver::ValidateComparableFiles(
    const DiffVariantFileEntry& left, const DiffVariantFileEntry& right,
    const std::string& logicalPath) {
  if (!left.Exists && !right.Exists) return "file not found on either side: " + logicalPath;
  if (!left.Exists) return "file not found on left side: " + logicalPath;
  if (!right.Exists) return "file not found on right side: " + logicalPath;
  if (left.IsDirectory) return "path is a directory on left side: " + logicalPath;
  if (right.IsDirectory) return "path is a directory on right side: " + logicalPath;
  if (left.IsSpecial) return "path is not a regular file on left side: " + logicalPath;
  if (right.IsSpecial) return "path is not a regular file on right side: " + logicalPath;
  return std::nullopt;
}

}  // namespace kovra
