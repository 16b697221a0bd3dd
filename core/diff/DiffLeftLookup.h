#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/WorkerGroup.h"
#include "core/diff/DiffLeftRun.h"
#include "core/diff/DiffPathUtil.h"
#include "core/diff/DiffReadAhead.h"
#include "core/diff/InsertionOrderedRightIndex.h"

namespace kovra {

// The left side of a comparison looked up in its complete in-memory right side. Each run of left
// records is looked up whole (InsertionOrderedRightIndex::FindMany) and the contents of what it
// finds are compared there; the caller's thread gets every record back in the left side's order
// and only takes the entries found. With workers, the runs are looked up on them, several at a
// time, while the caller takes what the earlier runs found: the lookups are nearly all the work.
//
// Threads: the constructor starts `workers` workers (at most four), in a WorkerGroup named
// "diff"; with none, the caller's thread looks every run up itself, as it also does with workers
// when the run it waits for is not back yet. The destructor stops them and returns after they
// ended. The index must not be set or cleared while the object lives; only the caller takes
// from it. A worker that cannot start makes the constructor throw ThreadStartError once the ones
// started have ended; a worker's failure comes out of Run.
class DiffLeftLookup {
 public:
  // What a left record found.
  struct Found {
    std::size_t Slot = InsertionOrderedRightIndex::kNotFound;  // where its path is on the right
    bool SameContent = false;   // DiffService::IsSameContent with the entry there
    bool MtimeChanged = false;  // DiffService::IsMtimeChanged with the entry there
  };
  // The record and what it found, on the caller's thread, in left order.
  using Visit = std::function<void(const DiffLeftRecord&, const Found&)>;

  DiffLeftLookup(const InsertionOrderedRightIndex& index, const DiffPathUtil::PrefixFilter& filter,
                 int workers, std::stop_token stop);
  ~DiffLeftLookup();
  DiffLeftLookup(const DiffLeftLookup&) = delete;
  DiffLeftLookup& operator=(const DiffLeftLookup&) = delete;

  // Reads `left` to its end (giving every run back) and visits each record within the prefix.
  // Throws what `left`, `visit` or a worker threw, or OperationCanceledError when `stop` was
  // requested.
  void Run(DiffReadAhead& left, const Visit& visit);

 private:
  // One run on its way: its place in the left side, its records, and what each found (for the
  // records outside the prefix, nothing is looked up and nothing visited).
  struct Batch {
    std::uint64_t Seq = 0;
    DiffLeftRun Run;
    std::vector<bool> InPrefix;
    std::vector<Found> Finds;
  };

  void LookUp(Batch& batch) const;
  void Work(std::stop_token stop);
  void VisitAll(Batch& batch, DiffReadAhead& left, const Visit& visit) const;

  const InsertionOrderedRightIndex& index_;
  const DiffPathUtil::PrefixFilter& filter_;
  std::stop_token stop_;
  int workers_;
  BoundedChannel<Batch> pending_;
  // Not bounded: the runs on their way are never more than Run lets out at a time.
  BoundedChannel<Batch> looked_;
  std::atomic<int> liveWorkers_;
  // Last, so it is destroyed first: its threads end before the channels they use go.
  WorkerGroup group_;
};

}  // namespace kovra
