#include "core/diff/DiffSnapshotLoader.h"

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

DiffFile DirectoryRecord(std::string path) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Directory;
  file.ContentHash.emplace(1, 'D');  // "D"; g++ 12 warns falsely on assigning the literal
  return file;
}

DiffFile LinkRecord(std::string path, std::string_view linkKind, std::string_view target) {
  DiffFile file;
  file.Path = std::move(path);
  file.Kind = DiffEntryKind::Symlink;
  file.LinkKind.emplace(AsciiText::IsBlank(linkKind) ? std::string_view("unknown") : linkKind);
  file.LinkTarget.emplace(target);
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

// The record of a tree entry, with copies of the texts it keeps.
DiffFile RecordOf(const ManifestTreeEntryView& entry) {
  std::string path(entry.RelativePath);
  switch (entry.Kind) {
    case ManifestTreeEntryKind::Directory:
      return DirectoryRecord(std::move(path));
    case ManifestTreeEntryKind::Symlink:
      return LinkRecord(std::move(path), entry.LinkKind, entry.LinkTarget);
    case ManifestTreeEntryKind::File:
      break;
  }
  return FileRecord(std::move(path), std::string(entry.Hash), entry.Bytes,
                    entry.LastWriteUtcTicks);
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
    // The walk runs on the thread that pulls this stream and hands over views of its own
    // buffers, so each record's texts are copied once, straight from the decoded tree, and are
    // allocated and later freed on one thread.
    auto entries = reader.EnumerateTreeEntryViews(*rootTreeHash, caseSensitive, selection, stop,
                                                  recordedCounts);
    while (entries.Next()) {
      ThrowIfCancellationRequested(stop);
      const ManifestTreeEntryView& entry = entries.Current();
      if (!filter.IsMatch(entry.RelativePath)) continue;
      DiffFile file = RecordOf(entry);
      co_yield std::move(file);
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
                        : LinkRecord(std::move(path), row.LinkKind.value_or(""),
                                     row.LinkTarget.value_or(""));
    co_yield std::move(file);
  }
}

}  // namespace kovra
