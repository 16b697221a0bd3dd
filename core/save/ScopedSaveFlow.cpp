/*
 * Makes a new snapshot's root tree and totals by saving only the chosen folders and files on top
 * of a base snapshot. Run first checks the base and every scope, sorting the scopes into those to
 * scan and those to delete because nothing stands there any more. It then scans, applies the
 * results to the base's root tree through the overlay, and passes the new trees to the writer. The
 * totals are not counted afresh: they start from the base's row, lose what each changed path held
 * before and gain what the scan found, so the scan results and the change lists must describe the
 * same paths.
 */
#include "core/save/ScopedSaveFlow.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestDbSnapshotWriter.h"
#include "core/cas/manifestdb/ManifestSnapshotBaseRow.h"
#include "core/cas/manifestdb/ManifestTreeNavigator.h"
#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/KovraErrors.h"
#include "core/common/KovraPaths.h"
#include "core/common/ScopedLogicalPath.h"
#include "core/common/ignore/KovraIgnoreConfig.h"
#include "core/common/scan/WorkingFolderFileSource.h"
#include "core/save/SaveStages.h"
#include "core/save/ScopedSaveScanner.h"
#include "core/snapshot/SnapshotSelector.h"

namespace kovra {
namespace {

// The fields are files, folders, links and bytes, so this is one folder with nothing in it.
constexpr TreeStats kOneDir{0, 1, 0, 0};

// Resolves links in the part of the path that exists. If that fails, the path comes back as it was
// given, so callers still have something to compare.
std::string FullPathOf(const std::string& path) {
  std::error_code error;
  const auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path : canonical.string();
}

// The added slash keeps "/work2" from counting as inside "/work". A root of "/" already ends in
// one and gets no second.
bool IsWithin(const std::string& path, const std::string& root) {
  const std::string prefix = root.ends_with('/') ? root : root + "/";
  return path == root || path.starts_with(prefix);
}

// A scope must name a place of the workspace itself: a symbolic link on the way could lead the
// save into any folder of the machine. Components that do not exist end the test.
void RefuseLinksOnTheWay(const std::string& root, const std::string& logical, bool includeLast) {
  std::string path = root;
  std::string_view rest = logical;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    // A file scope may itself be a link, which is saved as a link, so only the components before
    // it are tested then.
    if (last && !includeLast) return;
    path = KovraPaths::Combine(path, rest.substr(0, slash));
    rest = last ? std::string_view() : rest.substr(slash + 1);
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it and never report one.
    if (::lstat(path.c_str(), &info) != 0) return;
    if (S_ISLNK(info.st_mode)) {
      throw InvalidOperationError("Scoped path '" + logical + "' is reached through the symbolic "
                                  "link '" + path + "', which is blocked for safety.");
    }
    // Nothing can lie below something that is not a folder, so there is no further component to
    // test.
    if (!S_ISDIR(info.st_mode)) return;
  }
}

// Each count is limited on its own, and only after the last step, since a total may dip below zero
// between a subtraction and a later addition.
TreeStats ClampAtZero(TreeStats totals) {
  totals.Files = std::max<std::int64_t>(0, totals.Files);
  totals.Dirs = std::max<std::int64_t>(0, totals.Dirs);
  totals.Symlinks = std::max<std::int64_t>(0, totals.Symlinks);
  totals.Bytes = std::max<std::int64_t>(0, totals.Bytes);
  return totals;
}

// What the base entry at `path` adds to the snapshot's totals: a folder counts itself too. A
// folder's subtree is totalled within the counts the base's row records (`baseCounts`), so trees
// that share subtrees over and over end as damage instead of expanding without end.
TreeStats OldEntryStats(ManifestTreeNavigator& navigator, const std::string& baseRoot,
                        const std::string& path, const std::optional<TreeStats>& baseCounts,
                        std::stop_token stop) {
  // A path the base does not hold adds nothing, so for a new file or folder there is nothing to
  // subtract.
  if (AsciiText::IsBlank(path)) return {};
  const auto entry = navigator.TryGetEntry(baseRoot, path, stop);
  if (!entry) return {};
  switch (entry->Kind) {
    case TreePayloadCodec::kKindFile:
      // For a file, I1 is its length in bytes.
      return {1, 0, 0, entry->I1};
    case TreePayloadCodec::kKindDirectory:
      // A folder whose subtree holds 3 files and 1 folder gives 3 files and 2 folders.
      return kOneDir.Add(navigator.ComputeStatsUnderTree(entry->A, stop, baseCounts));
    case TreePayloadCodec::kKindSymlink:
      return {0, 0, 1, 0};
    default:
      return {};
  }
}

}  // namespace

// Drops repeated scopes and those already covered by a folder scope, so that no content is scanned
// or counted twice. The folders "a/b", "a", "c" with the files "a/x", "d" leave the folders "a",
// "c" and the file "d".
std::pair<std::vector<std::string>, std::vector<std::string>>
ScopedSaveFlow::NormalizeAndReduceScopes(const std::vector<std::string>& dirScopes,
                                         const std::vector<std::string>& fileScopes) {
  std::vector<std::string> dirs;
  std::set<std::string> seen;
  for (const auto& scope : dirScopes) {
    std::string normalized = ScopedLogicalPath::Normalize(scope, false);
    if (seen.insert(normalized).second) dirs.push_back(std::move(normalized));
  }
  // A parent's path is shorter than any path below it, so sorting by length puts it first and one
  // pass over the list is enough.
  std::sort(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<std::string> keptDirs;
  const auto underKept = [&keptDirs](const std::string& path) {
    return std::any_of(keptDirs.begin(), keptDirs.end(), [&](const std::string& dir) {
      return ScopedLogicalPath::IsUnderDirectory(path, dir);
    });
  };
  for (auto& dir : dirs) {
    if (!underKept(dir)) keptDirs.push_back(std::move(dir));
  }
  std::vector<std::string> keptFiles;
  for (const auto& scope : fileScopes) {
    std::string normalized = ScopedLogicalPath::Normalize(scope, false);
    if (underKept(normalized)) continue;
    // Files keep the order in which they were given; only the first of equal paths stays.
    if (std::find(keptFiles.begin(), keptFiles.end(), normalized) != keptFiles.end()) continue;
    keptFiles.push_back(std::move(normalized));
  }
  return {std::move(keptDirs), std::move(keptFiles)};
}

// Compares whole segments, split at either kind of slash: "a/.kovra/b" matches, ".kovra2/b" does
// not.
bool ScopedSaveFlow::IsInternalKovraPath(std::string_view logicalPath) {
  std::size_t start = 0;
  while (start <= logicalPath.size()) {
    const std::size_t end = logicalPath.find_first_of("/\\", start);
    const std::string_view segment = logicalPath.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (segment == ".kovra") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

// Resolves ".." by text alone, without looking at the disk: with the root "/w", the path
// "a/../../x" becomes "/x" and is refused. Links are not noticed here, which is why Run also calls
// RefuseLinksOnTheWay.
std::string ScopedSaveFlow::CombineUnderWorkspace(const std::string& workspaceRootFull,
                                                  const std::string& logicalPath) {
  if (AsciiText::IsBlank(workspaceRootFull)) {
    throw ArgumentNullError("Workspace root must not be null or empty.", "workspaceRootFull");
  }
  const std::string root = KovraPaths::NormalizeRoot(workspaceRootFull);
  const std::string combined =
      std::filesystem::path(KovraPaths::Combine(root, logicalPath)).lexically_normal().string();
  // A trailing slash is removed so that the result can be compared with the root; the size test
  // keeps a bare "/" intact.
  std::string trimmed = combined;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  if (!IsWithin(trimmed, root)) {
    throw InvalidOperationError("Scoped path escapes workspace root. root='" + root + "', path='" +
                                logicalPath + "', combined='" + trimmed + "'");
  }
  return trimmed;
}

ManifestSnapshotRef ScopedSaveFlow::ResolveBaseSnapshot(ManifestDbReader& reader,
                                                        const std::string& workspaceRoot,
                                                        const std::string& space,
                                                        const std::optional<std::string>& selector,
                                                        std::stop_token stop) {
  // A request without a selector is treated as if it had asked for "@0".
  return SnapshotSelector::Parse(selector.value_or("@0"), SnapshotSelectorWording::SaveBase)
      .ResolveReference(reader, workspaceRoot, space, stop);
}

// Adjusts the base's totals path by path. If the base has 10 files, 4 of them in a replaced
// folder, and the scan finds 5 there, the result is 10 - 4 + 5 = 11. This holds only if no scope
// lies inside another, which NormalizeAndReduceScopes sees to.
TreeStats ScopedSaveFlow::ComputeScopedSnapshotStats(ManifestDbReader& reader,
                                                     const ScopeStats& scopes,
                                                     const ManifestSnapshotBaseRow& base,
                                                     std::stop_token stop) {
  TreeStats totals{base.FileCount, base.DirCount, base.SymlinkCount, base.TotalBytes};
  // Without a root tree there are no old entries to look up, so the base's counts are returned
  // unchanged.
  if (!base.RootTreeHash || AsciiText::IsBlank(*base.RootTreeHash)) return totals;
  const std::string& root = *base.RootTreeHash;
  ManifestTreeNavigator navigator(&reader, base.CaseSensitive);
  const std::optional<TreeStats> baseCounts =
      reader.GetSnapshotTreeMeta(base.Seq, stop).RecordedCounts;
  // Adds the snapshot and the path to a damage error, since the navigator's own message need not
  // say which scope led there.
  const auto oldStats = [&](const std::string& path) {
    try {
      return OldEntryStats(navigator, root, path, baseCounts, stop);
    } catch (const InvalidDataError& error) {
      throw InvalidDataError(fmt::format("The base snapshot '{}' is damaged at '{}': {}",
                                         base.SnapshotId, path, error.what()));
    }
  };

  // The replaced folder itself counts once more whatever stood there before.
  for (const auto& [path, stats] : scopes.Dirs) {
    // The scan's folder count is taken as what lies below the folder, so the folder itself is
    // added separately; oldStats includes it on the other side.
    totals = totals.Sub(oldStats(path)).Add(stats).Add(kOneDir);
  }
  for (const auto& [path, stats] : scopes.Files) {
    totals = totals.Sub(oldStats(path)).Add(stats);
  }
  for (const auto& path : scopes.Deletes) {
    totals = totals.Sub(oldStats(path));
  }
  // Parents the overlay had to create are folders of the new tree, in place of whatever file or
  // link stood there.
  std::set<std::string> parents;
  const auto addParents = [&parents](std::string path) {
    while (true) {
      path = ManifestTreeNavigator::SplitParentAndName(path).first;
      // A parent already in the set had its own ancestors added at that time, so the climb can
      // stop. "a/b/c" adds "a/b" and "a"; "a/b/d" then stops at once.
      if (path.empty() || !parents.insert(path).second) break;
    }
  };
  for (const auto& [path, stats] : scopes.Dirs) addParents(path);
  for (const auto& [path, stats] : scopes.Files) addParents(path);
  for (const auto& parent : parents) {
    // A folder that the base already has is part of its totals. If the base has a file "x" and the
    // scope is "x/y", then "x" turns into a folder: one file less, one folder more.
    if (navigator.TryResolveDirectoryTreeHash(root, parent, stop)) continue;
    totals = totals.Sub(oldStats(parent)).Add(kOneDir);
  }
  return ClampAtZero(totals);
}

// Scanning begins only after the base and all scopes have passed their checks, so a bad scope ends
// the save before any content is read for it. The writer receives the new trees here, while the
// root hash and totals go back to the caller in the outcome.
ScopedSaveFlow::Outcome ScopedSaveFlow::Run(const SaveRequest& request, SaveStages& stages,
                                            ManifestDbSnapshotWriter& writer,
                                            const std::string& manifestPath,
                                            ISaveObserver* observer, std::stop_token stop) {
  const std::string root = KovraPaths::NormalizeRoot(request.WorkspaceRoot);
  ManifestDbReader reader(manifestPath);

  // A scope whose ".." segments lead out of the workspace is an escape, not a mere typing error.
  for (const auto* scopes : {&request.DirScopes, &request.FileScopes}) {
    for (const auto& scope : *scopes) {
      std::string text(AsciiText::Trim(scope));
      // On this platform a backslash is an ordinary character in a name, so "..\.." would pass the
      // path check unnoticed if it were not turned into slashes first.
      std::replace(text.begin(), text.end(), '\\', '/');
      // Scopes that look rooted are not joined to the workspace here; they go on to the
      // normalization below as they are.
      if (!ScopedLogicalPath::IsRootedLike(text)) CombineUnderWorkspace(root, text);
    }
  }
  const auto [dirScopes, fileScopes] =
      NormalizeAndReduceScopes(request.DirScopes, request.FileScopes);
  const ManifestSnapshotRef baseRef =
      ResolveBaseSnapshot(reader, root, request.Space, request.BaseSelector, stop);
  // The selector only yields a reference; the row holds the root hash, the counts and the flags
  // that the rest of the save depends on.
  const auto base = reader.ReadSnapshotBaseRow(baseRef.Seq, stop);
  if (!base) {
    throw InvalidOperationError("Base snapshot row not found. seq=" + std::to_string(baseRef.Seq));
  }
  if (base->Status != 1) {
    throw InvalidOperationError("Base snapshot '" + baseRef.SnapshotId +
                                "' is not complete (status=" + std::to_string(base->Status) +
                                ").");
  }
  // The overlay starts from this hash, and it is dereferenced further down without another test.
  if (!base->RootTreeHash || AsciiText::IsBlank(*base->RootTreeHash)) {
    throw InvalidOperationError("Base snapshot '" + baseRef.SnapshotId + "' has no root_tree_hash.");
  }
  if (base->IsWindows) {
    throw InvalidOperationError("Base snapshot OS mismatch. base.is_windows=1 current.is_windows=0");
  }
  // Names in a tree are ordered by the case rule. Trees kept from the base and trees written now
  // end up in one snapshot, so both must follow the same rule.
  if (!base->CaseSensitive) {
    throw InvalidOperationError("Base snapshot case_sensitive mismatch with current runtime.");
  }
  // The new snapshot keeps every tree of the base outside the scopes and takes its counts from the
  // base's row: trees that hold other counts than that row would make a snapshot no reader
  // accepts, so the save refuses such a base before it stores anything, as extract and fuse do.
  try {
    reader.RequireRecordedCounts(baseRef.Seq, stop);
  } catch (const InvalidDataError& error) {
    throw InvalidDataError(fmt::format("The base snapshot '{}' is damaged: {}", baseRef.SnapshotId,
                                       error.what()));
  }

  const auto ignore = KovraIgnoreConfig::Load(root);
  // The workspace may itself be reached through a link, so resolved scope paths are compared with
  // the resolved root; against the root as given they could seem to lie outside.
  const std::string resolvedRoot = FullPathOf(root);
  const std::string resolvedRepository = KovraPaths::Combine(resolvedRoot, ".kovra");
  std::vector<std::string> existingDirs;
  std::vector<std::string> existingFiles;
  std::vector<TreeOverlayBuilder::PathDelete> deletes;
  std::vector<std::string> fileDeletes;
  for (const auto& scope : dirScopes) {
    if (IsInternalKovraPath(scope)) {
      throw InvalidOperationError("Scoped path is under .kovra and is not allowed: '" + scope + "'");
    }
    // Folder scopes are tested against the ignore rules even when the folder is gone, unlike file
    // scopes, which are tested only if something stands there.
    if (ignore->IsIgnored(scope, IgnorePathKind::Directory)) {
      throw InvalidOperationError("Scoped directory is ignored by kovraignore: '" + scope + "'");
    }
    const std::string full = CombineUnderWorkspace(root, scope);
    RefuseLinksOnTheWay(root, scope, true);
    struct stat info {};
    // Only a real folder is accepted for scanning; lstat does not take a link to a folder for one.
    if (::lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      // The path is checked a second time in resolved form, because the check by text cannot tell
      // where the folder really lies on disk.
      const std::string resolved = FullPathOf(full);
      if (!IsWithin(resolved, resolvedRoot)) {
        throw InvalidOperationError("Scoped path escapes workspace root. root='" + root +
                                    "', path='" + scope + "', combined='" + resolved + "'");
      }
      if (IsWithin(resolved, resolvedRepository)) {
        throw InvalidOperationError("Scoped path is under .kovra and is not allowed: '" + scope +
                                    "'");
      }
      existingDirs.push_back(scope);
    } else if (std::find(fileScopes.begin(), fileScopes.end(), scope) != fileScopes.end()) {
      // A file scope of the same path decides what stands there.
    } else if (WorkingFolderFileSource::ProbeSingleEntry(scope, full)) {
      // Replacing a folder by what stands there now would drop that file from the snapshot.
      throw InvalidOperationError("Scoped directory path points to a file. Use --file instead: '" +
                                  scope + "'");
    } else {
      // Nothing stands there any more, so the folder is removed from the new snapshot instead of
      // being reported as an error.
      deletes.push_back({scope});
    }
  }
  for (const auto& scope : fileScopes) {
    if (IsInternalKovraPath(scope)) {
      throw InvalidOperationError("Scoped path is under .kovra and is not allowed: '" + scope + "'");
    }
    const std::string full = CombineUnderWorkspace(root, scope);
    // The last component is left out because a link named by a file scope is saved as a link and
    // not followed.
    RefuseLinksOnTheWay(root, scope, false);
    const auto entry = WorkingFolderFileSource::ProbeSingleEntry(scope, full);
    // A missing file is a deletion. The ignore rules come later, so a path that is now ignored can
    // still be removed from the snapshot this way.
    if (!entry) {
      fileDeletes.push_back(scope);
      continue;
    }
    // A link to a folder is matched against the ignore rules as a folder, although it is saved as
    // a link.
    const bool folderLike = entry->Kind == WorkingFolderEntryKind::RealDirectory ||
                            entry->Kind == WorkingFolderEntryKind::SymlinkDirectory;
    if (ignore->IsIgnored(scope, folderLike ? IgnorePathKind::Directory : IgnorePathKind::File)) {
      throw InvalidOperationError("Scoped file is ignored by kovraignore: '" + scope + "'");
    }
    if (entry->Kind == WorkingFolderEntryKind::RealDirectory) {
      throw InvalidOperationError("Scoped file path points to a directory. Use --dir instead: '" +
                                  scope + "'");
    }
    if (entry->Kind == WorkingFolderEntryKind::SpecialFile) {
      throw InvalidOperationError("Scoped file path points to an unsupported special file: '" +
                                  scope + "'");
    }
    existingFiles.push_back(scope);
  }
  // Counts the folder scopes that are not scanned, including one left to a file scope of the same
  // path, so it can exceed the number of folder deletes.
  const std::size_t missingDirs = dirScopes.size() - existingDirs.size();
  // When a missing path is both a folder and a file scope, only the file loop records it. It
  // therefore enters the list once, and its old contents are subtracted once.
  for (const auto& path : fileDeletes) deletes.push_back({path});

  Outcome outcome;
  ScopedSaveScanner scanner(&stages, root, ignore);
  std::vector<TreeOverlayBuilder::DirReplace> replaces;
  std::vector<TreeOverlayBuilder::FileUpsert> fileUpserts;
  std::vector<TreeOverlayBuilder::SymlinkUpsert> linkUpserts;
  ScopeStats stats;
  for (const auto& scope : existingDirs) {
    auto result = scanner.ScanDirectory(scope, observer, stop);
    // The tree hash goes to the overlay and the counts go to the totals. Both are recorded under
    // the same path, since each describes the same replacement.
    replaces.push_back({result.LogicalDirPath, result.TreeHash});
    stats.Dirs.push_back({result.LogicalDirPath,
                          {result.TotalFiles, result.TotalDirs, result.TotalSymlinks,
                           result.TotalBytes}});
    for (auto& line : SaveStages::SkipSummaryLines(result.Skipped)) {
      outcome.SkipLines.push_back(std::move(line));
    }
  }
  for (const auto& scope : existingFiles) {
    const auto result = scanner.ScanSingleEntry(scope, observer, stop);
    // The kind comes from the scan and not from the earlier probe, as the entry may have changed
    // in between; whatever cannot be stored as a file or link ends the save.
    switch (result.Kind) {
      case WorkingFolderEntryKind::RegularFile:
      case WorkingFolderEntryKind::Hardlink:
        // The tree refers to a file's content by this hash, so an entry without one could not lead
        // back to its content.
        if (!result.ContentHash || AsciiText::IsBlank(*result.ContentHash)) {
          throw InvalidOperationError("ContentHash is required for regular file upsert: '" +
                                      result.LogicalPath + "'");
        }
        fileUpserts.push_back({result.LogicalPath, *result.ContentHash, result.Bytes,
                               result.LastWriteUtcTicks});
        stats.Files.push_back({result.LogicalPath, {1, 0, 0, result.Bytes}});
        break;
      case WorkingFolderEntryKind::SymlinkFile:
      case WorkingFolderEntryKind::SymlinkDirectory:
      case WorkingFolderEntryKind::SymlinkUnknown:
        linkUpserts.push_back({result.LogicalPath, result.LinkKind.value_or("unknown"),
                               result.LinkTarget.value_or("")});
        // A link counts as one link with no bytes, whatever it points to.
        stats.Files.push_back({result.LogicalPath, {0, 0, 1, 0}});
        break;
      default:
        throw InvalidOperationError(
            "Unsupported scoped single-entry kind '" +
            std::to_string(static_cast<int>(result.Kind)) + "' for '" + result.LogicalPath + "'.");
    }
  }
  // Deletes carry no new counts; their old ones are looked up in the base when the totals are
  // computed.
  for (const auto& remove : deletes) stats.Deletes.push_back(remove.LogicalPath);

  TreeOverlayBuilder overlay(&reader,
                             [] { return Blake3HashCalculator().CreateIncrementalHasher(); });
  // Starts from the base's root hash and applies the four change lists under the base's case rule,
  // giving a new root hash together with the trees to store.
  auto result = overlay.Apply(*base->RootTreeHash, replaces, fileUpserts, linkUpserts, deletes,
                              base->CaseSensitive, stop);
  // The new root refers to these trees, so they are handed to the writer before the root hash is
  // returned to the caller.
  for (auto& tree : result.NewTrees) writer.AddTree(tree.TreeHash, std::move(tree.Payload));

  outcome.RootTreeHash = std::move(result.NewRootTreeHash);
  // The old entries are looked up in the base's tree, so the result does not depend on whether the
  // new trees have been written yet.
  outcome.Stats = ComputeScopedSnapshotStats(reader, stats, *base, stop);
  // The last number covers folders and files together: with one missing folder and two missing
  // files, the summary holds 1, 2 and 3 for missing folders, missing files and deletes.
  outcome.Summary = ScopedSaveSummary{baseRef.SnapshotId, baseRef.Seq, existingDirs.size(),
                                      missingDirs,        existingFiles.size(), fileDeletes.size(),
                                      deletes.size()};
  return outcome;
}

}  // namespace kovra
