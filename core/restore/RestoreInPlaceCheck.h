#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/cas/manifestdb/ManifestFileRow.h"
#include "core/common/BoundedChannel.h"
#include "core/common/Generator.h"
#include "core/common/WorkerGroup.h"
#include "core/common/fs/ConfinedDirectory.h"

namespace kovra {

// Tells which file rows of a restore the working folder already holds: a regular file at the
// row's path (reached without following a link) of the row's size whose content hashes (BLAKE3)
// to the row's content hash. Such a file is left where it is, neither moved aside nor written
// again, so its inode and the caches keyed by it stay valid. Sizes and times are never trusted
// alone: a file edited back to its old size and time still has a different hash. An entry that
// cannot be opened or read, is not a regular file, or has another size counts as not held: the
// restore then moves it aside and writes the file as it does for any other occupant.
//
// It also tells a path where nothing stands, in a real folder: the restore then writes the file
// there without looking again.
//
// The check runs ahead of its caller: from construction on, one thread of its own pulls the rows
// and `workers` threads hash them, a batch of kBatchRows rows (or of kBatchBytes of content, if
// fewer make that) at a time, while the caller goes on with other work; rows of at most
// kWindowBytes in all are pulled before the caller has taken them, which holds some 80,000 rows
// of usual length, so the check gets far while the caller makes the folders. It only reads the
// working folder, so it may start before anything there is decided, as long as nothing removes a
// folder of `workspace` while it runs (the restore only stashes what is not a folder).
//
// The caller takes the rows in their order with Next, on one thread. Stopping: the threads watch
// `stop`; the destructor stops them and returns only after every one has ended. The workspace
// must outlive the check.
class RestoreInPlaceCheck {
 public:
  // Workers that keep up with the rows wait for each batch, and waking one cost the rows' thread
  // more than pulling the rows: batches of 16 rows held it to half its speed. The byte cap keeps
  // a folder of large files from making one batch that a single worker hashes for long.
  static constexpr std::size_t kBatchRows = 128;
  static constexpr std::uint64_t kBatchBytes = std::uint64_t{2} << 20;
  static constexpr std::size_t kWindowBytes = std::size_t{16} << 20;

  // What the check found at a row's path.
  enum class Finding : char {
    Held,    // the row's file
    Absent,  // nothing, in a real folder reached without following a link
    Other,   // anything else, or a path that could not be looked at
  };
  // One row and what stands at its path.
  struct CheckedRow {
    ManifestFileRow Row;
    Finding Found = Finding::Other;
  };

  // Starts the threads. ThreadStartError when one cannot be started.
  RestoreInPlaceCheck(const ConfinedDirectory& workspace, Generator<ManifestFileRow> rows,
                      int workers, std::stop_token stop);
  ~RestoreInPlaceCheck();
  RestoreInPlaceCheck(const RestoreInPlaceCheck&) = delete;
  RestoreInPlaceCheck& operator=(const RestoreInPlaceCheck&) = delete;

  // The next row once it is checked; none after the last. Rethrows the failure of the rows'
  // stream after the rows it yielded before it; OperationCanceledError once `stop` is requested.
  std::optional<CheckedRow> Next();

  // Whether the working folder holds the link of a row: a symbolic link at `relativePath`
  // (reached without following a link on the way) whose target is `target` byte for byte. Any
  // failure to look counts as not held. Any thread.
  static bool HoldsLink(const ConfinedDirectory& workspace, std::string_view relativePath,
                        std::string_view target);

 private:
  struct Batch {
    std::vector<ManifestFileRow> Rows;
    std::vector<Finding> Found;
    bool Checked = false;  // guarded by checkedLock_
  };
  using BatchPtr = std::shared_ptr<Batch>;

  void PullRows(std::stop_token stop);
  void CheckBatches(std::stop_token stop);

  const ConfinedDirectory& workspace_;
  Generator<ManifestFileRow> rows_;  // pulled by the rows' thread only
  // Batches in row order, for Next, weighed by the memory their rows hold; completed with the
  // stream's failure, if any.
  BoundedChannel<BatchPtr> ordered_{kWindowBytes / kBatchRows, kWindowBytes};
  // The same batches, for the hashing workers; never fuller than `ordered_`.
  BoundedChannel<BatchPtr> unchecked_{kWindowBytes / kBatchRows};
  std::mutex checkedLock_;
  std::condition_variable_any checkedChanged_;
  BatchPtr current_;
  std::size_t taken_ = 0;
  // Last, so that its threads end before anything they use goes.
  WorkerGroup group_;
};

}  // namespace kovra
