#include "core/diff/DiffService.h"

#include <algorithm>
#include <limits>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "core/common/AsciiText.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraOsMemory.h"
#include "core/diff/DiffHeldLeft.h"
#include "core/diff/DiffKeyPlace.h"
#include "core/diff/DiffLeftLookup.h"
#include "core/diff/DiffPathUtil.h"
#include "core/diff/DiffReadAhead.h"
#include "core/diff/DiffSpoolPolicy.h"
#include "core/diff/DiskBackedStringList.h"
#include "core/diff/InsertionOrderedRightIndex.h"
#include "core/diff/MemoryStringList.h"
#include "core/diff/SqliteRightIndex.h"

namespace kovra {
namespace {

constexpr std::int64_t kReportEvery = 4096;
// How far the left side is read ahead while the right side loads: the whole snapshot of a large
// source tree (Linux has some 85,000 entries), so that its reading is over when the right side
// is and the matching runs at once instead of waiting for the reader; under 200 bytes a record
// in its runs (DiffLeftRun), so at most about 25 MB, whatever the size of the tree.
constexpr std::size_t kLeftReadAhead = 131072;
// How many right records load between two looks for left runs read meanwhile.
constexpr std::int64_t kHoldLeftEvery = 64;

// For a left record's texts (views) and a right entry's (strings) alike.
template <class Text>
bool IsBlank(const std::optional<Text>& text) {
  return !text || AsciiText::IsBlank(*text);
}

template <class Text>
std::string_view Trimmed(const std::optional<Text>& text) {
  return AsciiText::Trim(*text);
}

std::int32_t ClampToInt(std::int64_t value) {
  return value > std::numeric_limits<std::int32_t>::max()
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(value);
}

// The shared limit over all lists of one run: once one path is turned away, no list takes more.
class ListAccumulator {
 public:
  explicit ListAccumulator(const DiffOptions& options) : limit_(options.ListLimit) {}

  void TryAdd(const std::shared_ptr<DiffPathSink>& sink, std::string_view path) {
    if (!sink || truncated_) return;
    if (limit_ >= 0 && listed_ >= limit_) {
      truncated_ = true;
      return;
    }
    sink->Add(std::string(path));
    ++listed_;
  }
  bool Truncated() const noexcept { return truncated_; }

 private:
  std::int64_t limit_;
  std::int64_t listed_ = 0;
  bool truncated_ = false;
};

// A right record on its way from the stream to the held left records or the index.
struct RightRecord {
  std::string Path;
  std::string FoldedPath;  // ignoring case only
  DiffRightEntry Entry;
};

// The prefetch group of `keys` that starts at `first`.
std::span<const DiffKey> GroupAt(const std::vector<DiffKey>& keys, std::size_t first) {
  return std::span<const DiffKey>(keys).subspan(
      first, std::min(DiffKeyPlace::kPrefetchGroup, keys.size() - first));
}

}  // namespace

DiffService::DiffService() : DiffService(&KovraOsMemory::TryGetAvailableMemoryBytesForThisProcess) {}

DiffService::DiffService(MemoryProbe memoryProbe) : memoryProbe_(std::move(memoryProbe)) {}

bool DiffService::IsSameContent(const DiffLeftRecord& left, const DiffRightEntry& right) {
  if (left.Kind != right.Kind) return false;
  // Nearly every unchanged entry has byte-equal hashes, which need neither trimming nor folding.
  if (left.ContentHash && right.ContentHash && *left.ContentHash == *right.ContentHash &&
      !AsciiText::IsBlank(*left.ContentHash)) {
    return true;
  }
  const bool bothHashes = !IsBlank(left.ContentHash) && !IsBlank(right.ContentHash);
  if (left.Kind == DiffEntryKind::Symlink) {
    if (bothHashes) return Trimmed(left.ContentHash) == Trimmed(right.ContentHash);
    return AsciiText::EqualsIgnoreCase(left.LinkKind.value_or(""), right.LinkKind.value_or("")) &&
           left.LinkTarget.value_or("") == right.LinkTarget.value_or("");
  }
  if (bothHashes) {
    return AsciiText::EqualsIgnoreCase(Trimmed(left.ContentHash), Trimmed(right.ContentHash));
  }
  if (left.Size && right.Size) return *left.Size == *right.Size;
  return false;
}

bool DiffService::IsMtimeChanged(const DiffLeftRecord& left, const DiffRightEntry& right) {
  return left.Kind == DiffEntryKind::RegularFile && right.Kind == DiffEntryKind::RegularFile &&
         left.LastWriteUtcTicks && right.MtimeTicks && *left.LastWriteUtcTicks != *right.MtimeTicks;
}

std::shared_ptr<DiffPathSink> DiffService::CreatePathSink(const DiffOptions& options) {
  if (!options.IncludeLists) return nullptr;
  if (options.ListLimit < 0 && options.SpoolUnlimitedListsToDisk) {
    return DiskBackedStringList::CreateTemp(options.TempDirectory);
  }
  return std::make_shared<MemoryStringList>();
}

DiffResult DiffService::Diff(Generator<DiffFile> left, Generator<DiffFile> right,
                             const DiffOptions& options, IProgressSink<DiffProgress>* progress,
                             std::stop_token stop) const {
  DiffReadAhead leftAhead(std::move(left), kLeftReadAhead, stop);
  return Compare(leftAhead, std::move(right), options, progress, stop);
}

DiffResult DiffService::Diff(Generator<DiffLeftRecord> left, Generator<DiffFile> right,
                             const DiffOptions& options, IProgressSink<DiffProgress>* progress,
                             std::stop_token stop) const {
  DiffReadAhead leftAhead(std::move(left), kLeftReadAhead, stop);
  return Compare(leftAhead, std::move(right), options, progress, stop);
}

DiffResult DiffService::Compare(DiffReadAhead& leftAhead, Generator<DiffFile> right,
                                const DiffOptions& options,
                                IProgressSink<DiffProgress>* progress,
                                std::stop_token stop) const {
  const bool ignoreCase = DiffPathUtil::IgnoresCase(options.PathComparison);
  const auto filter =
      DiffPathUtil::CreatePrefixFilter(DiffPathUtil::NormalizePrefix(options.PathPrefix), ignoreCase);

  std::int64_t loadedRight = 0;
  std::int64_t comparedLeft = 0;
  std::int64_t rightOnly = 0;
  std::int64_t leftOnly = 0;
  std::int64_t changed = 0;
  std::int64_t unchanged = 0;
  std::int64_t mtimeChanged = 0;
  const auto report = [&](DiffProgressPhase phase) {
    if (!progress) return;
    DiffProgress value;
    value.Phase = phase;
    value.LoadedRight = loadedRight;
    value.ComparedLeft = comparedLeft;
    value.RightOnly = rightOnly;
    value.LeftOnly = leftOnly;
    value.Changed = changed;
    value.Unchanged = unchanged;
    progress->Report(value);
  };

  report(DiffProgressPhase::LoadingRight);
  InsertionOrderedRightIndex memoryIndex(ignoreCase);
  // The spill file and the list files are deleted by their owners' destructors on every way out
  // of this function; only the lists handed over in the result survive it.
  std::unique_ptr<SqliteRightIndex> spill;
  std::int64_t nextSeq = 0;
  const DiffSpoolPolicy policy = DiffSpoolPolicy::Compute(options, memoryProbe_());
  if (policy.SpillAtStart) {
    spill = SqliteRightIndex::CreateTemp(options.TempDirectory, ignoreCase);
    spill->BeginBulkLoad();
  }

  // While the right side loads in memory, the left runs read by then are taken in and right
  // records are matched with them as they come, so little matching is left when the right side
  // ends. Taking in stops at the read-ahead's own bound, and once the index spills.
  DiffHeldLeft heldLeft(ignoreCase, filter);
  const auto holdReadyLeft = [&] {
    DiffLeftRun run;
    while (heldLeft.Count() < kLeftReadAhead && leftAhead.TryNextRun(run)) {
      heldLeft.Hold(std::move(run), memoryIndex);
    }
  };
  // The right records come in batches of kHoldLeftEvery within the prefix. Each batch's keys are
  // made at once, and what a group of lookups will read is asked for before the first of them,
  // so the memory reads of one record overlap those of the others. Matching the batch with the
  // held records first and then putting what is left into the index gives what record by record
  // would: neither looks at the other.
  std::vector<RightRecord> batch(static_cast<std::size_t>(kHoldLeftEvery));
  std::vector<DiffKey> keys;
  std::vector<DiffKey> unmatchedKeys;
  std::vector<std::size_t> unmatched;
  bool more = true;
  while (more) {
    std::size_t count = 0;
    while (count < batch.size() && (more = right.Next())) {
      ThrowIfCancellationRequested(stop);
      DiffFile& file = right.Current();
      if (!filter.IsMatch(file.Path)) continue;
      RightRecord& record = batch[count++];
      record.Path = std::move(file.Path);
      record.Entry = DiffRightEntry::FromDiffFile(std::move(file));
      // Made on a hashing thread: asked for here, so that they have come when the key is made
      // and the contents compared.
      DiffKeyPlace::PrefetchText(record.Path);
      if (record.Entry.ContentHash) DiffKeyPlace::PrefetchText(*record.Entry.ContentHash);
    }
    if (count == 0) break;
    if (!spill) holdReadyLeft();
    keys.clear();
    for (std::size_t i = 0; i < count; ++i) {
      RightRecord& record = batch[i];
      if (ignoreCase) record.FoldedPath = DiffPathUtil::MatchKey(record.Path, true);
      const std::string_view key = ignoreCase ? record.FoldedPath : record.Path;
      keys.push_back(DiffKey{key, DiffKeyPlace::HashOf(key)});
    }
    unmatched.clear();
    unmatchedKeys.clear();
    for (std::size_t i = 0; i < count; ++i) {
      if (i % DiffKeyPlace::kPrefetchGroup == 0) heldLeft.Prefetch(GroupAt(keys, i));
      // Matched with a held left record: nothing of it waits for the left side.
      if (heldLeft.TryMatch(keys[i], batch[i].Entry)) continue;
      unmatched.push_back(i);
      unmatchedKeys.push_back(keys[i]);
    }
    std::size_t nextUnmatched = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (nextUnmatched < unmatched.size() && unmatched[nextUnmatched] == i) {
        if (!spill && nextUnmatched % DiffKeyPlace::kPrefetchGroup == 0) {
          memoryIndex.Prefetch(GroupAt(unmatchedKeys, nextUnmatched));
        }
        RightRecord& record = batch[i];
        if (spill) {
          spill->AddOrUpdate(record.Path, nextSeq++, record.Entry);
        } else {
          memoryIndex.Set(std::move(record.Path), std::move(record.FoldedPath),
                          unmatchedKeys[nextUnmatched].Hash, std::move(record.Entry));
        }
        ++nextUnmatched;
      }
      ++loadedRight;
      if (!spill && options.EnableRightSpool && policy.CheckEvery > 0 &&
          loadedRight % policy.CheckEvery == 0) {
        const std::int64_t available = memoryProbe_();
        if (available > 0 && (available <= policy.SpillThreshold || available <= policy.Reserve)) {
          spill = SqliteRightIndex::CreateTemp(options.TempDirectory, ignoreCase);
          spill->BeginBulkLoad();
          spill->BulkInsertFrom(memoryIndex, nextSeq);
          nextSeq += static_cast<std::int64_t>(memoryIndex.Count());
          memoryIndex.Clear();
        }
      }
      if (loadedRight % kReportEvery == 0) report(DiffProgressPhase::LoadingRight);
    }
  }
  if (!spill) holdReadyLeft();
  report(DiffProgressPhase::LoadingRight);
  if (spill) {
    spill->EndBulkLoad();
    spill->BeginCompare();
  }
  report(DiffProgressPhase::Comparing);

  const auto rightOnlySink = CreatePathSink(options);
  const auto leftOnlySink = CreatePathSink(options);
  const auto changedSink = CreatePathSink(options);
  const auto mtimeSink = options.Detail ? CreatePathSink(options) : nullptr;
  ListAccumulator lists(options);

  const auto compare = [&](std::string_view path, bool matched, bool same, bool timeDiffers) {
    ++comparedLeft;
    if (same) {
      ++unchanged;
      if (options.Detail && timeDiffers) {
        ++mtimeChanged;
        lists.TryAdd(mtimeSink, path);
      }
    } else if (matched) {
      ++changed;
      lists.TryAdd(changedSink, path);
    } else {
      ++leftOnly;
      lists.TryAdd(leftOnlySink, path);
    }
    if (comparedLeft % kReportEvery == 0) report(DiffProgressPhase::Comparing);
  };
  heldLeft.VisitAll(leftAhead, [&](std::string_view path, bool matched, bool same,
                                   bool timeDiffers) {
    ThrowIfCancellationRequested(stop);
    compare(path, matched, same, timeDiffers);
  });
  if (spill) {
    DiffLeftRun run;
    while (leftAhead.NextRun(run)) {
      ThrowIfCancellationRequested(stop);
      for (std::size_t at = 0; at < run.size(); ++at) {
        const DiffLeftRecord file = run[at];
        if (!filter.IsMatch(file.Path)) continue;
        const std::optional<DiffRightEntry> match = spill->TryGetAndMarkMatched(file.Path);
        const bool same = match && IsSameContent(file, *match);
        compare(file.Path, match.has_value(), same, same && IsMtimeChanged(file, *match));
      }
      leftAhead.GiveBack(std::move(run));
    }
  } else {
    // Workers only for a left side still to come: once it is all held, starting them would cost
    // more than the nothing they would look up.
    const int lookupWorkers =
        options.LookupThreads > 1 && !leftAhead.Drained() ? options.LookupThreads : 0;
    DiffLeftLookup lookup(memoryIndex, filter, lookupWorkers, stop);
    lookup.Run(leftAhead, [&](const DiffLeftRecord& file, const DiffLeftLookup::Found& found) {
      const bool matched = found.Slot != InsertionOrderedRightIndex::kNotFound &&
                           memoryIndex.TakeFound(found.Slot) != nullptr;
      compare(file.Path, matched, matched && found.SameContent, matched && found.MtimeChanged);
    });
  }

  report(DiffProgressPhase::Finalizing);
  std::int64_t emitted = 0;
  const auto emitRightOnly = [&](const std::string& path) {
    ThrowIfCancellationRequested(stop);
    ++rightOnly;
    lists.TryAdd(rightOnlySink, path);
    if (++emitted % kReportEvery == 0) report(DiffProgressPhase::Finalizing);
  };
  if (spill) {
    auto unmatched = spill->EnumerateUnmatchedPaths(stop);
    while (unmatched.Next()) emitRightOnly(unmatched.Current());
    spill->EndCompare(true);
  } else {
    memoryIndex.ForEach([&](const std::string& path, const DiffRightEntry&) { emitRightOnly(path); });
  }
  report(DiffProgressPhase::Done);
  spill.reset();

  DiffResult result;
  if (rightOnlySink) result.RightOnlyPaths = rightOnlySink;
  if (leftOnlySink) result.LeftOnlyPaths = leftOnlySink;
  if (changedSink) result.ChangedPaths = changedSink;
  if (mtimeSink) result.MtimeChangedPaths = mtimeSink;
  result.RightOnly = ClampToInt(rightOnly);
  result.LeftOnly = ClampToInt(leftOnly);
  result.Changed = ClampToInt(changed);
  result.Unchanged = ClampToInt(unchanged);
  result.MtimeChanged = ClampToInt(mtimeChanged);
  result.Truncated = lists.Truncated();
  return result;
}

}  // namespace kovra
