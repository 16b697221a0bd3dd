/*
 * Turns one stored snapshot into a stream of comparison records, pulled one at a time. The main
 * coroutine settles the case rule and prefix, reads the snapshot's metadata, and then takes one of
 * two sources: the tree walk when there is a root hash, or the per-file tables otherwise. Small
 * builder functions give both sources the same record shape. The records are views into the
 * source's current entry and one reused link text, so a consumer must copy what it keeps before
 * pulling again; the owning variant does this by converting each record first.
 */
#include "core/diff/DiffSnapshotLoader.h"

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/diff/DiffPathUtil.h"

namespace kovra {
namespace {

DiffLeftRecord DirectoryRecord(std::string_view path) {
  DiffLeftRecord file;
  file.Path = path;
  file.Kind = DiffEntryKind::Directory;
  // Each directory gets the same constant, so two directories at one path compare equal here
  // whatever they contain.
  file.ContentHash = "D";
  return file;
}

// `hash` receives the link's "L|<kind>|<target>", which the record views.
DiffLeftRecord LinkRecord(std::string_view path, std::string_view linkKind,
                          std::string_view target, std::string& hash) {
  DiffLeftRecord file;
  file.Path = path;
  file.Kind = DiffEntryKind::Symlink;
  // A blank kind becomes "unknown", a literal whose storage lasts for the whole program, so the
  // view stays valid.
  file.LinkKind = AsciiText::IsBlank(linkKind) ? std::string_view("unknown") : linkKind;
  file.LinkTarget = target;
  // Reads back the kind set above, so a blank kind with target "../a" gives "L|unknown|../a". The
  // text belongs to the caller and must outlive the record; building the next link overwrites it.
  hash.assign("L|").append(*file.LinkKind).append("|").append(target);
  file.ContentHash = hash;
  return file;
}

DiffLeftRecord FileRecord(std::string_view path, std::optional<std::string_view> contentHash,
                          std::int64_t bytes, std::optional<std::int64_t> ticks) {
  DiffLeftRecord file;
  file.Path = path;
  file.Kind = DiffEntryKind::RegularFile;
  file.ContentHash = contentHash;
  file.Size = bytes;
  // Absent, zero or negative ticks leave the time unset instead of passing on a meaningless value.
  if (ticks && *ticks > 0) file.LastWriteUtcTicks = *ticks;
  return file;
}

// The record of a tree entry, viewing the entry's texts (and `linkHash` for a link).
DiffLeftRecord RecordOf(const ManifestTreeEntryView& entry, std::string& linkHash) {
  // Files leave the switch and are built below it, which gives the function a return on each path.
  switch (entry.Kind) {
    case ManifestTreeEntryKind::Directory:
      return DirectoryRecord(entry.RelativePath);
    case ManifestTreeEntryKind::Symlink:
      return LinkRecord(entry.RelativePath, entry.LinkKind, entry.LinkTarget, linkHash);
    case ManifestTreeEntryKind::File:
      break;
  }
  return FileRecord(entry.RelativePath, entry.Hash, entry.Bytes, entry.LastWriteUtcTicks);
}

}  // namespace

// The selection only narrows what is read; LoadAsLeftRecords filters each record again, so
// returning none costs reading time but not correctness. "src/lib//" selects "src/lib", while "/"
// selects nothing.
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
    // The old layout is recognised only by the reader's message text, so rewording that message
    // would disable this fallback. Other errors are rethrown unchanged.
    if (!AsciiText::ContainsIgnoreCase(error.what(), "missing required snapshot columns")) throw;
    return !reader.GetSnapshotMeta(snapshotSeq, stop).IsWindows;
  }
}

// Parameters are taken by value because the body runs after the call has returned; references to
// the caller's temporaries would dangle by then.
Generator<DiffFile> DiffSnapshotLoader::LoadAsDiffFiles(std::string manifestDbPath,
                                                        std::int64_t snapshotSeq,
                                                        bool caseSensitive, DiffOptions options,
                                                        std::stop_token stop) {
  Generator<DiffLeftRecord> records = LoadAsLeftRecords(
      std::move(manifestDbPath), snapshotSeq, caseSensitive, std::move(options), stop);
  while (records.Next()) {
    // Converted before the next pull, while the texts the record views are still valid.
    DiffFile file = records.Current().ToDiffFile();
    co_yield std::move(file);
  }
}

Generator<DiffLeftRecord> DiffSnapshotLoader::LoadAsLeftRecords(std::string manifestDbPath,
                                                                std::int64_t snapshotSeq,
                                                                bool caseSensitive,
                                                                DiffOptions options,
                                                                std::stop_token stop) {
  if (AsciiText::IsBlank(manifestDbPath)) {
    throw ArgumentNullError("The manifest database path must not be empty.", "manifestDbPath");
  }
  // A seq of 0 passes this check and is left to the reader.
  if (snapshotSeq < 0) {
    throw ArgumentOutOfRangeError("The snapshot seq must not be negative.", "snapshotSeq");
  }
  // Auto follows the snapshot's own case rule; an explicit option overrides it.
  const bool ignoreCase = options.PathComparison == DiffPathComparison::Auto
                              ? !caseSensitive
                              : DiffPathUtil::IgnoresCase(options.PathComparison);
  const auto prefix = DiffPathUtil::NormalizePrefix(options.PathPrefix);
  const auto filter = DiffPathUtil::CreatePrefixFilter(prefix, ignoreCase);
  // Without a usable prefix directory the default selection is passed on, and the filter alone
  // does the narrowing.
  const ManifestDbSelection selection =
      TryCreateSafePrefixSelection(prefix, ignoreCase, caseSensitive).value_or(ManifestDbSelection{});

  ManifestDbReader reader(manifestDbPath);
  // Stays empty when the metadata read falls back below, which is what sends the old layout to the
  // per-file tables.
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

  // The text a link's record views as its hash, made again for every link.
  std::string linkHash;
  // An empty root hash is treated like a missing one and also leads to the tables.
  if (rootTreeHash && !rootTreeHash->empty()) {
    // The walk runs on the thread that pulls this stream and hands over views of its own
    // buffers, which the records view in turn: the puller copies each text once, straight from
    // the decoded tree.
    auto entries = reader.EnumerateTreeEntryViews(*rootTreeHash, caseSensitive, selection, stop,
                                                  recordedCounts);
    while (entries.Next()) {
      ThrowIfCancellationRequested(stop);
      const ManifestTreeEntryView& entry = entries.Current();
      // Filtering comes before the record is built, so no link text is assembled for dropped
      // entries.
      if (!filter.IsMatch(entry.RelativePath)) continue;
      DiffLeftRecord file = RecordOf(entry, linkHash);
      co_yield std::move(file);
    }
    // Ends the stream here; going on would read the per-file tables as well.
    co_return;
  }

  // The table path yields the directories first and the files and links after them, so its order
  // differs from the tree walk's.
  auto dirs = reader.EnumerateDirs(snapshotSeq, selection, isWindows, stop);
  while (dirs.Next()) {
    ThrowIfCancellationRequested(stop);
    const std::string& path = dirs.Current().RelativePath;
    if (!filter.IsMatch(path)) continue;
    DiffLeftRecord file = DirectoryRecord(path);
    co_yield std::move(file);
  }
  auto rows = reader.EnumerateFilesAndSymlinksForDiff(snapshotSeq, selection, caseSensitive, stop);
  while (rows.Next()) {
    ThrowIfCancellationRequested(stop);
    const auto& row = rows.Current();
    if (!filter.IsMatch(row.RelativePath)) continue;
    // An absent content hash stays absent instead of becoming empty text. An absent link kind is
    // passed as "" and so turns into "unknown" in LinkRecord.
    DiffLeftRecord file =
        row.Kind == DiffEntryKind::RegularFile
            ? FileRecord(row.RelativePath,
                         row.ContentHash ? std::optional<std::string_view>(*row.ContentHash)
                                         : std::nullopt,
                         row.Bytes, row.LastWriteUtcTicks)
            : LinkRecord(row.RelativePath, row.LinkKind ? std::string_view(*row.LinkKind) : "",
                         row.LinkTarget ? std::string_view(*row.LinkTarget) : "", linkHash);
    co_yield std::move(file);
  }
}

}  // namespace kovra
