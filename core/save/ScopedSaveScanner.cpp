#include "core/save/ScopedSaveScanner.h"

#include <filesystem>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/scan/ScopedWorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/save/SaveStages.h"

namespace kovra {

ScopedSaveScanner::ScopedSaveScanner(SaveStages* stages, const std::string& workspaceRoot,
                                     std::shared_ptr<const IPathIgnoreFilter> ignore)
    : stages_(stages), ignore_(std::move(ignore)) {
  if (stages_ == nullptr) throw ArgumentNullError("Save stages must not be null.", "stages");
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  if (!ignore_) throw ArgumentNullError("The ignore filter must not be null.", "ignore");
  root_ = KovraPaths::NormalizeRoot(workspaceRoot);
}

ScopedSaveScanner::DirScanResult ScopedSaveScanner::ScanDirectory(
    const std::string& logicalDirPath, ISaveObserver* observer, std::stop_token stop) {
  const std::string& logical = logicalDirPath;
  const std::string physical = KovraPaths::Combine(root_, logical);
  std::error_code error;
  if (!std::filesystem::is_directory(physical, error)) {
    throw DirectoryNotFoundError("Directory not found: '" + logical + "' (physical='" + physical +
                                 "')");
  }

  // The scope folder reports itself, so an empty scope is a folder of its own (the empty tree)
  // rather than a walk that found nothing.
  // The scope itself is not ignored (the caller's check), so the scope folder is among the
  // folders found.
  ScopedWorkingFolderFileSource source(physical, logical, ignore_, true, true);
  SaveStages::FolderResult folder = stages_->RunFolder(source, logical, observer, stop);
  return DirScanResult{logical,
                       std::move(folder.TreeHash),
                       folder.Found.Files,
                       folder.Found.Dirs - 1,
                       folder.Found.Symlinks,
                       folder.Found.Bytes,
                       std::move(folder.Skipped)};
}

ScopedSaveScanner::SingleEntryScanResult ScopedSaveScanner::ScanSingleEntry(
    const std::string& logicalPath, ISaveObserver* observer, std::stop_token stop) {
  const std::string& logical = logicalPath;
  const std::string physical = KovraPaths::Combine(root_, logical);

  const auto entry = WorkingFolderFileSource::ProbeSingleEntry(logical, physical);
  if (!entry) {
    throw FileNotFoundError("File not found: '" + logical + "' (physical='" + physical + "')");
  }

  SingleEntryScanResult result;
  result.LogicalPath = logical;
  switch (entry->Kind) {
    case WorkingFolderEntryKind::RealDirectory:
      throw InvalidOperationError("Scoped file path points to a directory. Use --dir instead: '" +
                                  logical + "'");
    case WorkingFolderEntryKind::SymlinkFile:
    case WorkingFolderEntryKind::SymlinkDirectory:
    case WorkingFolderEntryKind::SymlinkUnknown:
      result.Kind = entry->Kind;
      result.LinkKind = entry->Kind == WorkingFolderEntryKind::SymlinkFile        ? "file"
                        : entry->Kind == WorkingFolderEntryKind::SymlinkDirectory ? "directory"
                                                                                  : "unknown";
      result.LinkTarget = entry->LinkTarget.value_or("");
      return result;
    case WorkingFolderEntryKind::RegularFile:
    case WorkingFolderEntryKind::Hardlink:
      break;
    default:
      throw InvalidOperationError("Scoped file path points to an unsupported entry kind '" +
                                  std::to_string(static_cast<int>(entry->Kind)) + "': '" +
                                  logical + "'");
  }

  const WorkingFolderFileItem item{logical, physical, entry->Length, entry->LastWriteTimeUtc,
                                   nullptr};
  result.Kind = WorkingFolderEntryKind::RegularFile;
  SaveStages::StoredFile stored = stages_->ProcessSingleFile(item, observer, stop);
  result.ContentHash = std::move(stored.ContentHash);
  result.Bytes = stored.Length;
  result.LastWriteUtcTicks = item.LastWriteTimeUtc;
  return result;
}

}  // namespace kovra
