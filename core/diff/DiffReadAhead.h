#pragma once

#include <cstddef>
#include <stop_token>
#include <vector>

#include "core/common/BoundedChannel.h"
#include "core/common/Generator.h"
#include "core/common/WorkerGroup.h"
#include "core/diff/DiffFile.h"

namespace kovra {

// Pulls the records of one side on a thread of its own, up to `capacity` ahead of the caller, so
// reading a snapshot's trees overlaps the loading of the other side instead of following it. The
// constructor starts the thread; NextRun rethrows what the side threw. The destructor stops the
// thread and returns only after it has ended, whether or not the side was read to its end.
// NextRun belongs to one thread.
class DiffReadAhead {
 public:
  DiffReadAhead(Generator<DiffFile> side, std::size_t capacity, std::stop_token stop);
  ~DiffReadAhead();
  DiffReadAhead(const DiffReadAhead&) = delete;
  DiffReadAhead& operator=(const DiffReadAhead&) = delete;

  // The next run of records in place of what `run` held, false after the last one. Throws the
  // side's error, or OperationCanceledError when `stop` was requested. Hand every run back once
  // done with it.
  bool NextRun(std::vector<DiffFile>& run);
  // The next run if one is read already, without waiting; false when none is, whether or not
  // more will come (NextRun tells the end and the side's error).
  bool TryNextRun(std::vector<DiffFile>& run);
  // Whether the side has ended and every run was taken, so that NextRun answers at once.
  bool Drained() const;
  // Gives a run back to the reader, which frees its records.
  void GiveBack(std::vector<DiffFile> run);

 private:
  void Pull(std::stop_token stop);
  std::vector<DiffFile> EmptyRun();

  Generator<DiffFile> side_;
  // Records cross in runs, one channel item and one lock per run each way. Every run read goes
  // back to the reader, which frees the records there and fills the same vector again: the
  // side's strings are allocated and freed on one thread, so the two threads never queue on
  // each other's allocator locks, and the caller's thread spends nothing on freeing.
  std::size_t runLength_;
  BoundedChannel<std::vector<DiffFile>> runs_;
  // Not bounded, so handing a run back never waits; the runs alive stay few, since the reader
  // takes one back for every run it fills.
  BoundedChannel<std::vector<DiffFile>> spent_;
  std::stop_token stop_;
  WorkerGroup reader_;
};

}  // namespace kovra
