#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <stop_token>
#include <utility>

#include "core/common/BoundedChannel.h"
#include "core/common/Generator.h"
#include "core/common/WorkerGroup.h"

namespace kovra {

// Pulls the items of one generator on a thread of its own, up to `capacity` ahead of the caller,
// so that producing them overlaps whatever the caller does with them. The constructor starts the
// thread; NextRun rethrows what the generator threw. The destructor stops the thread and returns
// only after it has ended, whether or not the generator was read to its end. NextRun belongs to
// one thread. The items cross in runs of type Run, which the reader fills by push_back, as it
// would a vector.
template <class T, class Run>
class RunReadAhead {
 public:
  RunReadAhead(Generator<T> source, std::size_t capacity, std::stop_token stop)
      : source_(std::move(source)),
        runLength_(std::clamp<std::size_t>(capacity, 1, kRun)),
        runs_(std::max<std::size_t>(1, capacity / runLength_)),
        spent_(std::numeric_limits<std::size_t>::max()),
        stop_(stop),
        reader_("diff", stop) {
    reader_.Start([this](std::stop_token token) { Pull(token); });
  }

  // Reads a generator of items that T views (T::Of), each viewed while the run copies it.
  template <class Item>
    requires(!std::same_as<Item, T>)
  RunReadAhead(Generator<Item> source, std::size_t capacity, std::stop_token stop)
      : RunReadAhead(ViewsOf(std::move(source)), capacity, stop) {}

  ~RunReadAhead() {
    reader_.RequestStop();
    runs_.Complete();
    spent_.Complete();
  }

  RunReadAhead(const RunReadAhead&) = delete;
  RunReadAhead& operator=(const RunReadAhead&) = delete;

  // The next run of items in place of what `run` held, false after the last one. Throws the
  // generator's error, or OperationCanceledError when `stop` was requested. Hand every run back
  // once done with it.
  bool NextRun(Run& run) {
    std::optional<Run> next = runs_.Receive(stop_);
    if (!next) {
      run.clear();
      // The reader frees what it was given back and ends.
      spent_.Complete();
      return false;
    }
    run = std::move(*next);
    return true;
  }

  // The next run if one is read already, without waiting; false when none is, whether or not
  // more will come (NextRun tells the end and the generator's error).
  bool TryNextRun(Run& run) {
    std::optional<Run> next = runs_.TryReceive();
    if (!next) return false;
    run = std::move(*next);
    return true;
  }

  // Whether the generator has ended and every run was taken, so that NextRun answers at once.
  bool Drained() const { return runs_.IsCompleted() && runs_.Count() == 0; }

  // Gives a run back to the reader, which frees its items.
  void GiveBack(Run run) { spent_.Send(std::move(run)); }

 private:
  static constexpr std::size_t kRun = 256;

  void Pull(std::stop_token stop) {
    Run run = EmptyRun();
    std::exception_ptr failure;
    try {
      while (source_.Next()) {
        run.push_back(std::move(source_.Current()));
        if (run.size() < runLength_) continue;
        if (!runs_.Send(std::move(run), stop)) return;
        run = EmptyRun();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // The items read before a failure reach the caller before the failure does.
    try {
      if (!run.empty()) runs_.Send(std::move(run), stop);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    runs_.Complete(failure);
    // The runs the caller hands back from here on are freed here too, until it has read the last.
    while (std::optional<Run> spent = spent_.Receive(stop)) spent->clear();
  }

  template <class Item>
  static Generator<T> ViewsOf(Generator<Item> items) {
    while (items.Next()) {
      T view = T::Of(items.Current());
      co_yield std::move(view);
    }
  }

  Run EmptyRun() {
    std::optional<Run> spent = spent_.TryReceive();
    if (!spent) {
      Run run;
      run.reserve(runLength_);
      return run;
    }
    spent->clear();
    return std::move(*spent);
  }

  Generator<T> source_;
  // Items cross in runs, one channel item and one lock per run each way. Every run read goes
  // back to the reader, which frees the items there and fills the same run again: what the
  // items allocate is allocated and freed on one thread, so the two threads never queue on
  // each other's allocator locks, and the caller's thread spends nothing on freeing.
  std::size_t runLength_;
  BoundedChannel<Run> runs_;
  // Not bounded, so handing a run back never waits; the runs alive stay few, since the reader
  // takes one back for every run it fills.
  BoundedChannel<Run> spent_;
  std::stop_token stop_;
  WorkerGroup reader_;
};

}  // namespace kovra
