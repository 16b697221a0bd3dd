#include "core/save/ScopedSaveScanner.h"

#include <filesystem>

#include "core/common/AsciiText.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ScopedLogicalPath.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/ScopedWorkingFolderFileSource.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/save/SaveStages.h"

namespace kovra {

ScopedSaveScanner::ScopedSaveScanner(SaveStages* stages, const std::string& workspaceRoot)
    : stages_(stages) {
  if (stages_ == nullptr) throw ArgumentNullError("Save stages must not be null.", "stages");
  if (AsciiText::IsBlank(workspaceRoot)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRoot");
  }
  root_ = KovraPaths::NormalizeRoot(workspaceRoot);
}

ScopedSaveScanner::DirScanResult ScopedSaveScanner::ScanDirectory(const std::string& scopeDirPath,
                                                                  ISaveObserver* observer,
                                                                  std::stop_token stop) {
  const std::string logical = ScopedLogicalPath::Normalize(scopeDirPath, false);
  if (logical.empty()) throw InvalidOperationError("Scoped directory path must not be empty.");
  const auto ignore = KovraIgnoreConfig::Load(root_);
  const std::string physical = KovraPaths::Combine(root_, logical);
  std::error_code error;
  if (!std::filesystem::is_directory(physical, error)) {
    throw DirectoryNotFoundError("Directory not found: '" + logical + "' (physical='" + physical +
                                 "')");
  }

  // The scope folder reports itself, so an empty scope is a folder of its own (the empty tree)
  // rather than a walk that found nothing.
  ScopedWorkingFolderFileSource source(physical, logical, ignore, true, true);
  const bool scopeReported = !ignore->IsIgnored(logical, IgnorePathKind::Directory);
  SaveStages::FolderResult folder = stages_->RunFolder(source, logical, observer, stop);
  return DirScanResult{logical,
                       std::move(folder.TreeHash),
                       folder.Found.Files,
                       folder.Found.Dirs - (scopeReported ? 1 : 0),
                       folder.Found.Symlinks,
                       folder.Found.Bytes,
                       std::move(folder.Skipped)};
}

ScopedSaveScanner::SingleEntryScanResult ScopedSaveScanner::ScanSingleEntry(
    const std::string& scopeFilePath, ISaveObserver* observer, std::stop_token stop) {
  const std::string logical = ScopedLogicalPath::Normalize(scopeFilePath, false);
  if (logical.empty()) throw InvalidOperationError("Scoped file path must not be empty.");
  const auto ignore = KovraIgnoreConfig::Load(root_);
  const std::string physical = KovraPaths::Combine(root_, logical);

  const auto entry = WorkingFolderFileSource::ProbeSingleEntry(logical, physical);
  if (!entry) {
    throw FileNotFoundError("File not found: '" + logical + "' (physical='" + physical + "')");
  }
  const bool folderLike = entry->Kind == WorkingFolderEntryKind::RealDirectory ||
                          entry->Kind == WorkingFolderEntryKind::SymlinkDirectory;
  if (ignore->IsIgnored(logical, folderLike ? IgnorePathKind::Directory : IgnorePathKind::File)) {
    throw InvalidOperationError("File is ignored by kovraignore: '" + logical + "'");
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

  const WorkingFolderFileItem item{logical, physical, entry->Length, entry->LastWriteTimeUtc};
  result.Kind = WorkingFolderEntryKind::RegularFile;
  result.ContentHash = stages_->ProcessSingleFile(item, observer, stop);
  result.Bytes = item.Length;
  result.LastWriteUtcTicks = item.LastWriteTimeUtc;
  return result;
}

}  // namespace kovra
