#include "core/diff/DiffLeftLookup.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/diff/DiffService.h"

namespace kovra {
namespace {

// Runs on their way per worker: enough that no worker waits while the caller takes what the
// runs before found, few enough to stay a small part of the left side read ahead.
constexpr std::size_t kRunsPerWorker = 4;
// Every run handed to a worker that waits for one costs the caller a wake-up, and beyond a few
// workers they wait more than they look up: on the Linux tree, eight workers took nearly twice
// as long as four.
constexpr int kMostWorkers = 4;

}  // namespace

DiffLeftLookup::DiffLeftLookup(const InsertionOrderedRightIndex& index,
                               const DiffPathUtil::PrefixFilter& filter, int workers,
                               std::stop_token stop)
    : index_(index),
      filter_(filter),
      stop_(stop),
      workers_(std::clamp(workers, 0, kMostWorkers)),
      pending_(std::max<std::size_t>(1, kRunsPerWorker * static_cast<std::size_t>(workers_))),
      looked_(std::numeric_limits<std::size_t>::max()),
      liveWorkers_(workers_),
      group_("diff", stop) {
  // A failed start has stopped the group; the workers already started see the stop and end,
  // and the group's destructor joins them before the channels go.
  if (workers_ > 0) group_.StartMany(workers_, [this](std::stop_token token) { Work(token); });
}

DiffLeftLookup::~DiffLeftLookup() {
  group_.RequestStop();
  pending_.Complete();
  looked_.Complete();
}

void DiffLeftLookup::Run(DiffReadAhead& left, const Visit& visit) {
  if (workers_ == 0) {
    Batch batch;
    while (left.NextRun(batch.Run)) {
      ThrowIfCancellationRequested(stop_);
      LookUp(batch);
      VisitAll(batch, left, visit);
    }
    return;
  }
  // The runs are let out in order and visited in order; those that come back early wait here.
  const std::uint64_t window = kRunsPerWorker * static_cast<std::uint64_t>(workers_);
  std::map<std::uint64_t, Batch> early;
  std::uint64_t sent = 0;
  std::uint64_t visited = 0;
  bool more = true;
  while (true) {
    while (more && sent - visited < window) {
      Batch batch;
      batch.Seq = sent;
      more = left.NextRun(batch.Run);
      if (!more) break;
      pending_.Send(std::move(batch), stop_);
      ++sent;
    }
    if (visited == sent) break;
    auto next = early.find(visited);
    while (next == early.end()) {
      // Waiting for the next run costs a wake-up that takes longer than looking a run up, so
      // the caller looks up runs no worker has taken yet until it comes.
      std::optional<Batch> batch = looked_.TryReceive();
      if (!batch) {
        batch = pending_.TryReceive();
        if (batch) LookUp(*batch);
      }
      if (!batch) batch = looked_.Receive(stop_);
      if (!batch) {
        // Every worker has ended before its time: the group holds why.
        group_.Join();
        ThrowIfCancellationRequested(stop_);
        throw InvalidOperationError(
            "The lookup workers of a comparison ended before its left side was looked up.");
      }
      const std::uint64_t seq = batch->Seq;
      next = early.emplace(seq, std::move(*batch)).first;
      if (seq != visited) next = early.end();
    }
    ThrowIfCancellationRequested(stop_);
    VisitAll(next->second, left, visit);
    early.erase(next);
    ++visited;
  }
  pending_.Complete();
  group_.Join();
}

void DiffLeftLookup::Work(std::stop_token stop) {
  // The last worker out, however it leaves, ends what the caller waits on.
  struct LastOutCompletesLooked {
    DiffLeftLookup& self;
    ~LastOutCompletesLooked() {
      if (self.liveWorkers_.fetch_sub(1) == 1) self.looked_.Complete();
    }
  } lastOut{*this};
  while (std::optional<Batch> batch = pending_.Receive(stop)) {
    LookUp(*batch);
    looked_.Send(std::move(*batch), stop);
  }
}

void DiffLeftLookup::LookUp(Batch& batch) const {
  const DiffLeftRun& run = batch.Run;
  batch.InPrefix.assign(run.size(), false);
  batch.Finds.assign(run.size(), Found{});
  std::vector<std::string_view> paths;
  std::vector<std::size_t> records;
  paths.reserve(run.size());
  records.reserve(run.size());
  for (std::size_t i = 0; i < run.size(); ++i) {
    const std::string_view path = run.PathAt(i);
    if (!filter_.IsMatch(path)) continue;
    batch.InPrefix[i] = true;
    paths.push_back(path);
    records.push_back(i);
  }
  std::vector<std::size_t> slots;
  index_.FindMany(paths, slots);
  for (std::size_t j = 0; j < records.size(); ++j) {
    if (slots[j] == InsertionOrderedRightIndex::kNotFound) continue;
    const DiffLeftRecord file = run[records[j]];
    const DiffRightEntry& entry = index_.EntryAt(slots[j]);
    batch.Finds[records[j]] = Found{slots[j], DiffService::IsSameContent(file, entry),
                                    DiffService::IsMtimeChanged(file, entry)};
  }
}

void DiffLeftLookup::VisitAll(Batch& batch, DiffReadAhead& left, const Visit& visit) const {
  for (std::size_t i = 0; i < batch.Run.size(); ++i) {
    if (batch.InPrefix[i]) visit(batch.Run[i], batch.Finds[i]);
  }
  left.GiveBack(std::move(batch.Run));
}

}  // namespace kovra
