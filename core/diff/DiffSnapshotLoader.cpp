#include "core/diff/DiffSnapshotLoader.h"

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/diff/DiffPathUtil.h"
#include "core/diff/RunReadAhead.h"

namespace kovra {
namespace {

// Tree entries decoded ahead of the records made from them.
constexpr std::size_t kEntriesAhead = 4096;

DiffFile DirectoryRecord(std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Directory;
  file.ContentHash.emplace(1, 'D');  // "D"; g++ 12 warns falsely on assigning the literal
  return file;
}

DiffFile LinkRecord(std::string path, const std::optional<std::string>& linkKind,
                    const std::optional<std::string>& target) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Symlink;
  file.LinkKind = linkKind && !AsciiText::IsBlank(*linkKind) ? *linkKind : "unknown";
  file.LinkTarget = target.value_or("");
  file.ContentHash = "L|" + *file.LinkKind + "|" + *file.LinkTarget;
  return file;
}

DiffFile FileRecord(std::string path, std::optional<std::string> contentHash,
                    std::int64_t bytes, std::optional<std::int64_t> ticks) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::RegularFile;
  file.ContentHash = std::move(contentHash);
  file.Size = bytes;
  if (ticks && *ticks > 0) file.LastWriteUtcTicks = *ticks;
  return file;
}

}  // namespace

std::optional<ManifestDbSelection> DiffSnapshotLoader::TryCreateSafePrefixSelection(
    const std::optional<std::string>& prefix, bool ignoreCase, bool caseSensitive) {
  if (!prefix || AsciiText::IsBlank(*prefix)) return std::nullopt;
  if (ignoreCase && caseSensitive) return std::nullopt;
  std::string directory = *prefix;
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  if (directory.empty()) return std::nullopt;
  ManifestDbSelection selection;
  selection.Dirs = std::vector<std::string>{std::move(directory)};
  return selection;
}

bool DiffSnapshotLoader::ReadCaseSensitive(const std::string& manifestDbPath,
                                           std::int64_t snapshotSeq, std::stop_token stop) {
  ManifestDbReader reader(manifestDbPath);
  try {
    return reader.GetSnapshotTreeMeta(snapshotSeq, stop).CaseSensitive;
  } catch (const InvalidOperationError& error) {
    if (!AsciiText::ContainsIgnoreCase(error.what(), "missing required snapshot columns")) throw;
    return !reader.GetSnapshotMeta(snapshotSeq, stop).IsWindows;
  }
}

Generator<DiffFile> DiffSnapshotLoader::LoadAsDiffFiles(std::string manifestDbPath,
                                                        std::int64_t snapshotSeq,
                                                        bool caseSensitive, DiffOptions options,
                                                        std::stop_token stop) {
  if (AsciiText::IsBlank(manifestDbPath)) {
    throw ArgumentNullError("The manifest database path must not be empty.", "manifestDbPath");
  }
  if (snapshotSeq < 0) {
    throw ArgumentOutOfRangeError("The snapshot seq must not be negative.", "snapshotSeq");
  }
  const bool ignoreCase = options.PathComparison == DiffPathComparison::Auto
                              ? !caseSensitive
                              : DiffPathUtil::IgnoresCase(options.PathComparison);
  const auto prefix = DiffPathUtil::NormalizePrefix(options.PathPrefix);
  const auto filter = DiffPathUtil::CreatePrefixFilter(prefix, ignoreCase);
  const ManifestDbSelection selection =
      TryCreateSafePrefixSelection(prefix, ignoreCase, caseSensitive).value_or(ManifestDbSelection{});

  ManifestDbReader reader(manifestDbPath);
  std::optional<std::string> rootTreeHash;
  std::optional<TreeStats> recordedCounts;
  bool isWindows = false;
  try {
    const auto meta = reader.GetSnapshotTreeMeta(snapshotSeq, stop);
    rootTreeHash = meta.RootTreeHash;
    recordedCounts = meta.RecordedCounts;
    isWindows = meta.IsWindows;
  } catch (const InvalidOperationError& error) {
    // Databases from before tree payloads list a snapshot in per-file tables only.
    if (!AsciiText::ContainsIgnoreCase(error.what(), "missing required snapshot columns")) throw;
    isWindows = reader.GetSnapshotMeta(snapshotSeq, stop).IsWindows;
  }

  if (rootTreeHash && !rootTreeHash->empty()) {
    // The trees are fetched, checked and decoded on a thread of their own while this one makes
    // the records, so that making them overlaps the reading instead of adding to it.
    RunReadAhead<ManifestTreeEntryRow> entries(
        reader.EnumerateTreeEntries(*rootTreeHash, caseSensitive, selection, stop, recordedCounts),
        kEntriesAhead, stop);
    std::vector<ManifestTreeEntryRow> run;
    while (entries.NextRun(run)) {
      // The records copy the entries' strings rather than take them: each thread frees what
      // it allocated, so neither waits on the other's allocator lock.
      for (const ManifestTreeEntryRow& row : run) {
        ThrowIfCancellationRequested(stop);
        if (!filter.IsMatch(row.RelativePath)) continue;
        DiffFile file;
        switch (row.Kind) {
          case ManifestTreeEntryKind::Directory:
            file = DirectoryRecord(row.RelativePath);
            break;
          case ManifestTreeEntryKind::Symlink:
            file = LinkRecord(row.RelativePath, row.LinkKind, row.LinkTarget);
            break;
          case ManifestTreeEntryKind::File:
            file = FileRecord(row.RelativePath, row.ContentHash, row.Bytes, row.LastWriteUtcTicks);
            break;
        }
        co_yield std::move(file);
      }
      entries.GiveBack(std::move(run));
    }
    co_return;
  }

  auto dirs = reader.EnumerateDirs(snapshotSeq, selection, isWindows, stop);
  while (dirs.Next()) {
    ThrowIfCancellationRequested(stop);
    std::string path = std::move(dirs.Current().RelativePath);
    if (!filter.IsMatch(path)) continue;
    DiffFile file = DirectoryRecord(std::move(path));
    co_yield std::move(file);
  }
  auto rows = reader.EnumerateFilesAndSymlinksForDiff(snapshotSeq, selection, caseSensitive, stop);
  while (rows.Next()) {
    ThrowIfCancellationRequested(stop);
    auto& row = rows.Current();
    std::string path = std::move(row.RelativePath);
    if (!filter.IsMatch(path)) continue;
    DiffFile file = row.Kind == DiffEntryKind::RegularFile
                        ? FileRecord(std::move(path), std::move(row.ContentHash), row.Bytes,
                                     row.LastWriteUtcTicks)
                        : LinkRecord(std::move(path), row.LinkKind, row.LinkTarget);
    co_yield std::move(file);
  }
}

}  // namespace kovra
