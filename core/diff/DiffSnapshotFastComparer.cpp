/*
 * Counts, and on request lists, the differences between two stored snapshots by merging their
 * directory trees from the roots down. The entry point checks the arguments and both snapshot
 * rows, settles one letter-case rule, and returns early when the root hashes are equal. Otherwise
 * the walk keeps a stack of directory pairs, merges the entries of each pair by name and pushes
 * matching subfolders back on the stack. Differences go into one shared accumulator, which must
 * get the recorded totals before the walk starts. Unchanged entries are not counted on the way but
 * worked out at the end from the left total.
 */
#include "core/diff/DiffSnapshotFastComparer.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "core/cas/manifestdb/ManifestDbReader.h"
#include "core/cas/manifestdb/ManifestTreePayloadSource.h"
#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/SimpleCaseFolding.h"
#include "core/common/Utf16Order.h"
#include "core/diff/MemoryStringList.h"
#include "core/format/TreePayloadCodec.h"

namespace kovra {
namespace {

using TreeEntry = TreePayloadCodec::TreeEntry;

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647 and -2 becomes 0.
std::int32_t ClampToInt32(std::int64_t value) {
  return value > std::numeric_limits<std::int32_t>::max()
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(std::max<std::int64_t>(value, 0));
}

// An empty dir is the root, so top-level names get no leading "/".
std::string Join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

bool IsSameFileContent(const std::string& a, const std::string& b) {
  // A blank hash matches only the identical text, so a missing hash does not equal a real one.
  // Other hashes ignore outer blanks and ASCII case: " AB12" and "ab12" are the same content.
  if (AsciiText::IsBlank(a) || AsciiText::IsBlank(b)) return a == b;
  return AsciiText::EqualsIgnoreCase(AsciiText::Trim(a), AsciiText::Trim(b));
}

// Links compare by exact text, letter case included. An absent optional part reads as empty, so
// absent and empty give the same identity.
std::string LinkIdentity(const TreeEntry& entry) {
  return "L|" + entry.A + "|" + entry.B.value_or("");
}

// The outcome so far: complete counts, and lists under the shared limit.
class Accumulator {
 public:
  explicit Accumulator(const DiffOptions& options) : limit_(options.ListLimit) {
    // Without IncludeLists the three pointers stay null; TryAdd then returns at once and
    // TakeResult leaves the path fields of the result unset.
    if (options.IncludeLists) {
      rightOnlyList_ = std::make_shared<MemoryStringList>();
      leftOnlyList_ = std::make_shared<MemoryStringList>();
      changedList_ = std::make_shared<MemoryStringList>();
    }
  }

  // The three Add methods count first, then check, then list, so the entry that breaks a recorded
  // total throws before its path is stored. The counts go on growing after the lists are full.
  void AddRightOnly(const std::string& path) { ++rightOnly; Check(); TryAdd(rightOnlyList_, path); }
  void AddLeftOnly(const std::string& path) { ++leftOnly; Check(); TryAdd(leftOnlyList_, path); }
  void AddChanged(const std::string& path) { ++changed; Check(); TryAdd(changedList_, path); }

  // Every left-only or changed path is a distinct entry of the left tree, and likewise on the
  // right, so a walk that finds more than a side's row records (shared subtrees expanding over
  // and over) is damage and stops. A total of 0 is a row that records nothing: no bound.
  void BoundByRecordedTotals(std::int64_t leftTotal, std::int64_t rightTotal,
                             std::string snapshots) {
    leftTotal_ = leftTotal;
    rightTotal_ = rightTotal;
    snapshots_ = std::move(snapshots);
  }

  // Clamping happens only here; during the walk the counts stay 64-bit, so the bound check and the
  // unchanged figure work with the full values.
  DiffResult TakeResult(std::int64_t unchanged) {
    DiffResult result;
    if (rightOnlyList_) result.RightOnlyPaths = rightOnlyList_;
    if (leftOnlyList_) result.LeftOnlyPaths = leftOnlyList_;
    if (changedList_) result.ChangedPaths = changedList_;
    result.RightOnly = ClampToInt32(rightOnly);
    result.LeftOnly = ClampToInt32(leftOnly);
    result.Changed = ClampToInt32(changed);
    result.Unchanged = ClampToInt32(unchanged);
    result.Truncated = truncated_;
    return result;
  }

  std::int64_t rightOnly = 0;
  std::int64_t leftOnly = 0;
  std::int64_t changed = 0;

 private:
  // One limit covers the three lists together. With a limit of 2, the first two paths of whatever
  // kind are kept and the third sets truncated_, after which nothing more is listed. Exactly two
  // paths leave truncated_ false, because it is set only when a path is really dropped.
  void TryAdd(const std::shared_ptr<MemoryStringList>& list, const std::string& path) {
    if (!list || truncated_) return;
    if (limit_ >= 0 && listed_ >= limit_) {
      truncated_ = true;
      return;
    }
    list->Add(path);
    ++listed_;
  }

  // A changed path uses up an entry on both sides, so it counts against both totals. With a left
  // total of 5, four left-only paths and one changed path pass, and the next of either kind
  // throws.
  void Check() const {
    if ((leftTotal_ > 0 && leftOnly + changed > leftTotal_) ||
        (rightTotal_ > 0 && rightOnly + changed > rightTotal_)) {
      throw InvalidDataError(fmt::format(
          "The trees of snapshots {} hold more entries than their rows record ({} and {}); they "
          "are damaged or refer to each other over and over.",
          snapshots_, leftTotal_, rightTotal_));
    }
  }

  std::int64_t limit_;
  std::int64_t leftTotal_ = 0;
  std::int64_t rightTotal_ = 0;
  std::string snapshots_;
  std::int64_t listed_ = 0;
  bool truncated_ = false;
  std::shared_ptr<MemoryStringList> rightOnlyList_;
  std::shared_ptr<MemoryStringList> leftOnlyList_;
  std::shared_ptr<MemoryStringList> changedList_;
};

// The entries of one directory, straight from its payload or from a list sorted for the merge.
class EntrySource {
 public:
  explicit EntrySource(std::unique_ptr<ManifestTreePayloadSource::Cursor> cursor)
      : cursor_(std::move(cursor)) {}
  explicit EntrySource(std::vector<TreeEntry> entries) : entries_(std::move(entries)) {}

  // A set cursor_ selects streaming; otherwise entries are moved out of the sorted list. Either
  // way the source can be read through only once.
  bool Next(TreeEntry& entry) {
    if (cursor_) return cursor_->Next(entry);
    if (at_ >= entries_.size()) return false;
    entry = std::move(entries_[at_++]);
    return true;
  }

 private:
  std::unique_ptr<ManifestTreePayloadSource::Cursor> cursor_;
  std::vector<TreeEntry> entries_;
  std::size_t at_ = 0;
};

// Holds references to the payload source and the accumulator, so both must outlive the walk.
// Pending folders sit on explicit stacks rather than in recursive calls, so deep trees do not use
// up the call stack.
class FastWalk {
 public:
  FastWalk(ManifestTreePayloadSource& payloads, Accumulator& accumulator, bool caseSensitive,
           bool streamPayloads, std::stop_token stop)
      : payloads_(payloads),
        accumulator_(accumulator),
        caseSensitive_(caseSensitive),
        streamPayloads_(streamPayloads),
        stop_(std::move(stop)) {}

  // Returns the number of directory pairs compared.
  std::int64_t Run(const std::string& leftRoot, const std::string& rightRoot,
                   IProgressSink<DiffProgress>* progress) {
    std::vector<Pending> stack;
    stack.reserve(128);
    // The roots start with empty paths, so their entries are reported by bare name.
    stack.push_back(Pending{leftRoot, rightRoot, "", ""});
    std::int64_t processed = 0;
    while (!stack.empty()) {
      ThrowIfCancellationRequested(stop_);
      // The pair is moved out before pop_back destroys its slot; MergeDirectory then pushes to the
      // same stack, which may reallocate it.
      Pending pair = std::move(stack.back());
      stack.pop_back();
      // A skipped pair adds nothing to the accumulator and is not part of the returned number. Its
      // entries end up as unchanged through the final subtraction.
      if (pair.leftHash == pair.rightHash) continue;  // equal hashes: equal subtrees
      EntrySource left = OpenSorted(pair.leftHash);
      EntrySource right = OpenSorted(pair.rightHash);
      MergeDirectory(left, right, pair, stack);
      ++processed;
      // Reports after every 4096th compared pair, so a smaller walk reports nothing from here.
      if (progress && processed % 4096 == 0) {
        DiffProgress value;
        value.Phase = DiffProgressPhase::Comparing;
        value.RightOnly = accumulator_.rightOnly;
        value.LeftOnly = accumulator_.leftOnly;
        value.Changed = accumulator_.changed;
        progress->Report(value);
      }
    }
    return processed;
  }

 private:
  // A pair of folders found on both sides and still to be compared. The two paths can differ only
  // when names are matched ignoring case.
  struct Pending {
    std::string leftHash;
    std::string rightHash;
    std::string leftDir;  // each side keeps its own letter case of the path
    std::string rightDir;
  };

  // Names are equal exactly, or ignoring case by their simple upper-case forms, the same rule by
  // which the general pipeline matches paths.
  int CompareNames(const std::string& a, const std::string& b) const {
    return caseSensitive_ ? Utf16Order::Compare(a, b) : SimpleCaseFolding::CompareIgnoreCase(a, b);
  }

  EntrySource OpenSorted(const std::string& hash) {
    // Streaming relies on the stored order being the merge order. Otherwise the whole directory is
    // held in memory and sorted, on both sides even if just one snapshot has the other case rule.
    if (streamPayloads_) return EntrySource(payloads_.Open(hash));
    std::vector<TreeEntry> entries;
    entries.reserve(64);
    const auto cursor = payloads_.Open(hash);
    TreeEntry entry;
    while (cursor->Next(entry)) entries.push_back(std::move(entry));
    // The sort must order names as the merge compares them. It is stable, so names that compare
    // equal keep their stored order.
    std::stable_sort(entries.begin(), entries.end(), [this](const TreeEntry& a, const TreeEntry& b) {
      return TreePayloadCodec::CompareNames(a.Name, b.Name, caseSensitive_) < 0;
    });
    return EntrySource(std::move(entries));
  }

  // A classic two-way merge: l and r hold the current entry of each side, and only the side just
  // handled moves on. With a, c on the left and b, c on the right, a is left-only, b is right-only
  // and c goes to ProcessBoth. Both sources must be sorted alike: against a, b on the left, a
  // right side of b, a would report a as left-only and again as right-only.
  void MergeDirectory(EntrySource& left, EntrySource& right, const Pending& pair,
                      std::vector<Pending>& stack) {
    TreeEntry l;
    TreeEntry r;
    bool hasLeft = left.Next(l);
    bool hasRight = right.Next(r);
    while (hasLeft || hasRight) {
      ThrowIfCancellationRequested(stop_);
      // An exhausted side makes the other side's remaining entries one-sided without comparing
      // names, since the exhausted side's variable no longer holds a current entry.
      const int order = !hasLeft ? 1 : !hasRight ? -1 : CompareNames(l.Name, r.Name);
      if (order < 0) {
        OnlyOnOneSide(l, Join(pair.leftDir, l.Name), true);
        hasLeft = left.Next(l);
      } else if (order > 0) {
        OnlyOnOneSide(r, Join(pair.rightDir, r.Name), false);
        hasRight = right.Next(r);
      } else {
        ProcessBoth(l, r, pair, stack);
        hasLeft = left.Next(l);
        hasRight = right.Next(r);
      }
    }
  }

  void ProcessBoth(const TreeEntry& l, const TreeEntry& r, const Pending& pair,
                   std::vector<Pending>& stack) {
    // Changed paths are reported in the left side's letter case: "Docs/A.txt" against
    // "docs/a.txt", matched ignoring case, is listed as "Docs/A.txt".
    std::string leftPath = Join(pair.leftDir, l.Name);
    const bool leftDir = l.Kind == TreePayloadCodec::kKindDirectory;
    const bool rightDir = r.Kind == TreePayloadCodec::kKindDirectory;
    if (leftDir && rightDir) {
      // The folder itself is not counted as changed even if its contents differ; only the entries
      // below it are, once this pair is taken from the stack.
      stack.push_back(Pending{l.A, r.A, std::move(leftPath), Join(pair.rightDir, r.Name)});
      return;
    }
    if (leftDir || rightDir) {
      // A file against a folder is one changed path; the folder's contents are on its side only.
      accumulator_.AddChanged(leftPath);
      if (leftDir) {
        AddAllEntries(l.A, leftPath, true);
      } else {
        AddAllEntries(r.A, Join(pair.rightDir, r.Name), false);
      }
      return;
    }
    bool same = false;
    // A file against a link is a change whatever the two hold.
    if (l.Kind != r.Kind) {
      same = false;
    } else if (l.Kind == TreePayloadCodec::kKindFile) {
      same = IsSameFileContent(l.A, r.A);
    } else {
      same = LinkIdentity(l) == LinkIdentity(r);
    }
    if (!same) accumulator_.AddChanged(leftPath);
  }

  // The entry itself is counted before its contents, so a one-sided folder with three files adds
  // four paths.
  void OnlyOnOneSide(const TreeEntry& entry, const std::string& path, bool left) {
    if (left) {
      accumulator_.AddLeftOnly(path);
    } else {
      accumulator_.AddRightOnly(path);
    }
    if (entry.Kind == TreePayloadCodec::kKindDirectory) AddAllEntries(entry.A, path, left);
  }

  // Everything below one folder, depth first, as found only on one side.
  void AddAllEntries(const std::string& treeHash, const std::string& path, bool left) {
    // A folder entry without a tree hash counts as having no contents, and nothing is opened for
    // it.
    if (treeHash.empty()) return;
    std::vector<std::pair<std::string, std::string>> stack;
    stack.reserve(64);
    stack.emplace_back(treeHash, path);
    while (!stack.empty()) {
      ThrowIfCancellationRequested(stop_);
      const auto [hash, dir] = std::move(stack.back());
      stack.pop_back();
      // Nothing is matched by name here, so the payload is read in stored order without sorting.
      const auto cursor = payloads_.Open(hash);
      TreeEntry entry;
      while (cursor->Next(entry)) {
        ThrowIfCancellationRequested(stop_);
        std::string child = Join(dir, entry.Name);
        if (left) {
          accumulator_.AddLeftOnly(child);
        } else {
          accumulator_.AddRightOnly(child);
        }
        // The path is moved into the stack only after it has been counted; child must not be used
        // below this point.
        if (entry.Kind == TreePayloadCodec::kKindDirectory && !entry.A.empty()) {
          stack.emplace_back(entry.A, std::move(child));
        }
      }
    }
  }

  ManifestTreePayloadSource& payloads_;
  Accumulator& accumulator_;
  const bool caseSensitive_;
  const bool streamPayloads_;
  const std::stop_token stop_;
};

// Turns a missing row into an error that names the seq, so callers always get a row to work with.
ManifestSnapshotBaseRow ReadRow(ManifestDbReader& reader, std::int64_t seq, std::stop_token stop) {
  auto row = reader.ReadSnapshotBaseRow(seq, stop);
  if (!row) throw InvalidOperationError(fmt::format("Snapshot seq={} not found.", seq));
  return std::move(*row);
}

}  // namespace

DiffResult DiffSnapshotFastComparer::DiffSnapshotsFast(const std::string& manifestDbPath,
                                                       std::int64_t leftSeq, std::int64_t rightSeq,
                                                       const DiffOptions& options,
                                                       IProgressSink<DiffProgress>* progress,
                                                       std::stop_token stop) {
  // These checks use only the arguments and come before the reader is created, so a refused call
  // does no database work.
  if (AsciiText::IsBlank(manifestDbPath)) {
    throw ArgumentNullError("The manifest database path must not be empty.", "manifestDbPath");
  }
  if (leftSeq < 1) throw ArgumentOutOfRangeError("The left seq must be 1 or more.", "leftSeq");
  if (rightSeq < 1) throw ArgumentOutOfRangeError("The right seq must be 1 or more.", "rightSeq");
  // A blank prefix counts as none and is accepted.
  if (options.PathPrefix && !AsciiText::IsBlank(*options.PathPrefix)) {
    throw InvalidOperationError(
        "Fast snapshot diff does not support --prefix. Use the normal diff pipeline.");
  }
  if (options.Detail) {
    throw InvalidOperationError(
        "Fast snapshot diff does not support --detail. Use the normal diff pipeline.");
  }
  // A negative limit is refused only together with lists; without them the accumulator stores no
  // paths and the limit has no effect.
  if (options.IncludeLists && options.ListLimit < 0) {
    throw InvalidOperationError(
        "Fast snapshot diff does not support --limit -1. Use the normal diff pipeline.");
  }

  ManifestDbReader reader(manifestDbPath);
  const ManifestSnapshotBaseRow left = ReadRow(reader, leftSeq, stop);
  const ManifestSnapshotBaseRow right = ReadRow(reader, rightSeq, stop);
  if (left.Status != 1) {
    throw InvalidOperationError(
        fmt::format("Left snapshot is not finalized (status={}).", left.Status));
  }
  if (right.Status != 1) {
    throw InvalidOperationError(
        fmt::format("Right snapshot is not finalized (status={}).", right.Status));
  }
  // The root hash is where the walk starts, so a row without one cannot be compared here.
  if (!left.RootTreeHash || AsciiText::IsBlank(*left.RootTreeHash)) {
    throw InvalidOperationError("Left snapshot does not have root_tree_hash.");
  }
  if (!right.RootTreeHash || AsciiText::IsBlank(*right.RootTreeHash)) {
    throw InvalidOperationError("Right snapshot does not have root_tree_hash.");
  }

  // By default one case-sensitive snapshot makes the whole comparison case-sensitive; an explicit
  // option overrides that.
  bool caseSensitive = left.CaseSensitive || right.CaseSensitive;
  if (options.PathComparison == DiffPathComparison::Ordinal) caseSensitive = true;
  if (options.PathComparison == DiffPathComparison::OrdinalIgnoreCase) caseSensitive = false;
  // Only an explicit OrdinalIgnoreCase can get here. Past this check, an ignore-case comparison
  // means both snapshots ignore case, so sorting is needed only for a case-sensitive comparison
  // that involves an ignore-case snapshot.
  if (!caseSensitive && (left.CaseSensitive || right.CaseSensitive)) {
    throw InvalidOperationError(
        "Fast snapshot diff does not support ignore-case comparison on case-sensitive snapshots. "
        "Use the normal diff pipeline.");
  }

  // The unchanged count is derived from this sum, so an overflow on the left is an error, while on
  // the right the sum serves only as a bound.
  std::int64_t leftTotal = 0;
  if (__builtin_add_overflow(left.FileCount, left.SymlinkCount, &leftTotal) ||
      __builtin_add_overflow(leftTotal, left.DirCount, &leftTotal)) {
    throw InvalidDataError(fmt::format(
        "The entry counts of snapshot seq={} are too large to add up.", leftSeq));
  }

  // Equal roots mean equal trees: no payload is opened, every left entry is unchanged, and the
  // left total stands for both sides. The result carries no path lists, even when lists were asked
  // for.
  if (*left.RootTreeHash == *right.RootTreeHash) {
    const std::int64_t n = std::min<std::int64_t>(leftTotal, std::numeric_limits<std::int32_t>::max());
    if (progress) {
      DiffProgress value;
      value.Phase = DiffProgressPhase::Done;
      value.TotalLeft = value.TotalRight = n;
      value.LoadedLeft = value.LoadedRight = value.ComparedLeft = value.Unchanged = n;
      progress->Report(value);
    }
    DiffResult result;
    result.Unchanged = static_cast<std::int32_t>(n);
    return result;
  }

  // Announces the phase up front, since the walk itself reports only every 4096 pairs.
  if (progress) {
    DiffProgress value;
    value.Phase = DiffProgressPhase::Comparing;
    progress->Report(value);
  }
  Accumulator accumulator(options);
  std::int64_t rightTotal = 0;
  if (__builtin_add_overflow(right.FileCount, right.SymlinkCount, &rightTotal) ||
      __builtin_add_overflow(rightTotal, right.DirCount, &rightTotal)) {
    rightTotal = 0;  // too large to bound anything
  }
  accumulator.BoundByRecordedTotals(
      leftTotal, rightTotal, fmt::format("'{}' and '{}'", left.SnapshotId, right.SnapshotId));
  {
    // The connection is declared before the payload source that uses it, so it is destroyed after
    // it. The block ends both before the final report.
    SqliteConnection connection = reader.OpenConnection(stop);
    ManifestTreePayloadSource payloads(reader, connection);
    // Each snapshot sorts its payloads by its own case rule; when both share the comparison's
    // rule the payloads merge as stored, otherwise each directory is sorted first.
    const bool streamPayloads =
        left.CaseSensitive == caseSensitive && right.CaseSensitive == caseSensitive;
    FastWalk walk(payloads, accumulator, caseSensitive, streamPayloads, stop);
    walk.Run(*left.RootTreeHash, *right.RootTreeHash, progress);
  }

  // With 10 recorded left entries, 2 left-only and 3 changed, 5 are unchanged; right-only paths
  // play no part. A row that records 0 would go negative here, so the result stops at 0.
  const std::int64_t unchanged =
      std::max<std::int64_t>(0, leftTotal - accumulator.leftOnly - accumulator.changed);
  DiffResult result = accumulator.TakeResult(unchanged);
  if (progress) {
    DiffProgress value;
    value.Phase = DiffProgressPhase::Done;
    value.RightOnly = result.RightOnly;
    value.LeftOnly = result.LeftOnly;
    value.Changed = result.Changed;
    value.Unchanged = result.Unchanged;
    value.ComparedLeft = value.RightOnly + value.LeftOnly + value.Changed + value.Unchanged;
    progress->Report(value);
  }
  return result;
}

}  // namespace kovra
