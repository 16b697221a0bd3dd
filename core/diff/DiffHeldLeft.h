#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff/DiffKeyPlace.h"
#include "core/diff/DiffLeftRun.h"
#include "core/diff/DiffPathUtil.h"
#include "core/diff/DiffReadAhead.h"
#include "core/diff/DiffRightEntry.h"
#include "core/diff/InsertionOrderedRightIndex.h"

namespace kovra {

// The left records a comparison takes in while its right side is still loading, so that right
// records are matched as they arrive instead of all at the end. What it finds is what streaming
// the left side against the complete right index finds: the first held record of a path takes
// that path, and the last right record of the path gives it the values it is compared with;
// a later left record of a path already held never matches.
//
// Records outside the prefix are held for their run's sake but neither matched nor visited.
// One thread uses it.
class DiffHeldLeft {
 public:
  // The path of a held record and what the record found on the right: all the caller reads of
  // it, so no view of the whole record is made for each.
  using Visit =
      std::function<void(std::string_view path, bool matched, bool sameContent, bool mtimeChanged)>;

  DiffHeldLeft(bool ignoreCase, const DiffPathUtil::PrefixFilter& filter);
  DiffHeldLeft(const DiffHeldLeft&) = delete;
  DiffHeldLeft& operator=(const DiffHeldLeft&) = delete;

  // The records held so far, those outside the prefix too.
  std::size_t Count() const noexcept { return records_; }
  // Holds the records of `run`, in left order after those held before; each one that is the
  // first of its path takes that path out of `right`, where a right record that came earlier
  // waits. The run's keys are made first, and what their lookups read is asked for a group of
  // keys at a time (DiffKeyPlace::kPrefetchGroup) before they are looked up.
  void Hold(DiffLeftRun run, InsertionOrderedRightIndex& right);
  // Asks for the memory that TryMatch of `keys` will read, changing nothing; worth it for a
  // batch of right records, whose lookups then overlap instead of waiting each for its own.
  [[gnu::noipa]] void Prefetch(std::span<const DiffKey> keys) const;
  // When a held record is the first of the path whose key is `key`, it is matched with `entry`
  // (replacing what an earlier right record of the path gave it) and true comes back; else
  // false, and `entry` is the caller's to keep.
  bool TryMatch(const DiffKey& key, const DiffRightEntry& entry);
  // Visits every held record within the prefix in left order, then gives the runs back to `left`
  // all at once: given back one by one between visits, each woke the reader again only to free
  // the few blocks of one run.
  void VisitAll(DiffReadAhead& left, const Visit& visit);

 private:
  struct Held {
    std::string_view Key;  // the path, or its folded form in foldedKeys_
    std::uint32_t Run = 0;
    std::uint32_t At = 0;
    bool Matched = false;
    bool SameContent = false;
    bool MtimeChanged = false;
  };

  std::string_view KeyFor(std::string_view path);
  // The table place of `key`: the one holding it, else the empty place where it would go.
  std::size_t PlaceOf(const DiffKey& key) const;
  void Match(Held& held, const DiffRightEntry& entry) const;

  bool ignoreCase_;
  const DiffPathUtil::PrefixFilter& filter_;
  // Runs are kept whole as they came, so a record, and the path a key may point into, never moves.
  std::vector<DiffLeftRun> runs_;
  std::size_t records_ = 0;
  std::vector<Held> order_;  // the records within the prefix, in left order
  std::deque<std::string> foldedKeys_;  // ignoring case only
  // Open addressing with linear probing, at most half full: one flat allocation, no node per
  // path to allocate while holding or to free at the end.
  std::vector<DiffKeyPlace> table_;
  std::size_t firsts_ = 0;
  // Scratch for Hold: the keys of a run's records within the prefix, and where each one is.
  std::vector<DiffKey> runKeys_;
  std::vector<std::uint32_t> runAts_;
};

}  // namespace kovra
