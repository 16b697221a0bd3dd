#include "core/restore/RestoreInPlaceCheck.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "core/common/AsciiText.h"
#include "core/common/Blake3HashCalculator.h"
#include "core/common/Cancellation.h"
#include "core/common/KovraErrors.h"
#include "core/common/fs/OpenBelowRoot.h"
#include "core/common/fs/RegularFileReadStream.h"

namespace kovra {
namespace {

using Finding = RestoreInPlaceCheck::Finding;

bool Checkable(const ManifestFileRow& row) {
  return row.Bytes >= 0 && !AsciiText::IsBlank(row.ContentHash);
}

Finding Compare(RegularFileReadStream& stream, const ManifestFileRow& row,
                const Blake3HashCalculator& hasher, const std::stop_token& stop) {
  const auto length = stream.LengthHint();
  if (!length || *length != static_cast<std::uint64_t>(row.Bytes)) return Finding::Other;
  return AsciiText::EqualsIgnoreCase(hasher.ComputeHash(stream, stop), row.ContentHash)
             ? Finding::Held
             : Finding::Other;
}

Finding Look(const ConfinedDirectory& workspace, const ManifestFileRow& row,
             const Blake3HashCalculator& hasher, const std::stop_token& stop) {
  if (!Checkable(row)) return Finding::Other;
  bool folderReached = false;
  try {
    std::string leaf;
    const HeldFolder folder = workspace.HoldParent(row.RelativePath, false, leaf);
    folderReached = true;
    RegularFileReadStream stream(row.RelativePath, folder.Fd());
    return Compare(stream, row, hasher, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const FileNotFoundError&) {
    return folderReached ? Finding::Absent : Finding::Other;
  } catch (const std::exception&) {
    // Whatever stands there is moved aside and replaced as usual, which reports its own failure.
    return Finding::Other;
  }
}

// Look for a worker with a descriptor table of its own: the file is opened below the root in one
// call that follows no link on the way, and the workspace's kept folders are never used, since
// descriptors other threads open later are not in the worker's table.
Finding LookBelowRoot(int rootFd, const ManifestFileRow& row, const Blake3HashCalculator& hasher,
                      const std::stop_token& stop) {
  // A path read from the repository is held to the rules of every confined path, without the
  // copies of its names that splitting it makes.
  if (!Checkable(row) || !OpenBelowRoot::IsPlainNames(row.RelativePath)) return Finding::Other;
  try {
    RegularFileReadStream stream(row.RelativePath, rootFd, row.RelativePath);
    return Compare(stream, row, hasher, stop);
  } catch (const OperationCanceledError&) {
    throw;
  } catch (const FileNotFoundError&) {
    return OpenBelowRoot::ReachesFolderOf(rootFd, row.RelativePath) ? Finding::Absent
                                                                   : Finding::Other;
  } catch (const std::exception&) {
    return Finding::Other;
  }
}

}  // namespace

RestoreInPlaceCheck::RestoreInPlaceCheck(const ConfinedDirectory& workspace,
                                         Generator<ManifestFileRow> rows, int workers,
                                         std::stop_token stop)
    : workspace_(workspace), rows_(std::move(rows)), group_("restore", stop) {
  group_.Start([this](std::stop_token token) { PullRows(token); });
  group_.StartMany(std::max(workers, 1), [this](std::stop_token token) { CheckBatches(token); });
}

RestoreInPlaceCheck::~RestoreInPlaceCheck() { group_.RequestStop(); }

std::optional<RestoreInPlaceCheck::CheckedRow> RestoreInPlaceCheck::Next() {
  const std::stop_token stop = group_.Token();
  while (!current_ || taken_ == current_->Rows.size()) {
    current_.reset();
    std::optional<BatchPtr> next = ordered_.Receive(stop);
    if (!next) return std::nullopt;
    std::unique_lock lock(checkedLock_);
    if (!checkedChanged_.wait(lock, stop, [&] { return (*next)->Checked; })) {
      throw OperationCanceledError();
    }
    current_ = std::move(*next);
    taken_ = 0;
  }
  CheckedRow checked{std::move(current_->Rows[taken_]), current_->Found[taken_]};
  ++taken_;
  return checked;
}

bool RestoreInPlaceCheck::HoldsLink(const ConfinedDirectory& workspace,
                                    std::string_view relativePath, std::string_view target) {
  try {
    std::string leaf;
    const HeldFolder folder = workspace.HoldParent(relativePath, false, leaf);
    // One byte more than the target, so that a longer link target shows as one.
    std::string found(target.size() + 1, '\0');
    const ssize_t length = ::readlinkat(folder.Fd(), leaf.c_str(), found.data(), found.size());
    return length >= 0 && static_cast<std::size_t>(length) == target.size() &&
           found.compare(0, target.size(), target) == 0;
  } catch (const std::exception&) {
    // Whatever stands there is moved aside and replaced as usual, which reports its own failure.
    return false;
  }
}

// The rows' thread: a failure of the stream goes to Next behind the rows yielded before it.
void RestoreInPlaceCheck::PullRows(std::stop_token stop) {
  try {
    auto batch = std::make_shared<Batch>();
    std::size_t weight = 0;
    std::uint64_t bytes = 0;
    const auto handOn = [&] {
      batch->Found.assign(batch->Rows.size(), Finding::Other);
      unchecked_.Send(batch, stop);
      ordered_.Send(std::move(batch), stop, weight);
      batch = std::make_shared<Batch>();
      weight = 0;
      bytes = 0;
    };
    while (rows_.Next()) {
      ThrowIfCancellationRequested(stop);
      ManifestFileRow& row = rows_.Current();
      weight += sizeof(ManifestFileRow) + row.RelativePath.capacity() + row.ContentHash.capacity();
      bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(0, row.Bytes));
      batch->Rows.push_back(std::move(row));
      if (batch->Rows.size() == kBatchRows || bytes >= kBatchBytes) handOn();
    }
    if (!batch->Rows.empty()) handOn();
    ordered_.Complete();
  } catch (...) {
    ordered_.Complete(std::current_exception());
  }
  unchecked_.Complete();
}

// A hashing worker: each batch is checked whole, then Next may hand it out.
void RestoreInPlaceCheck::CheckBatches(std::stop_token stop) {
  const Blake3HashCalculator hasher;
  // Opening and closing a file takes the lock of the process's descriptor table, and workers
  // that open files by the thousand queue on it: where files can be opened below the root in one
  // call, each worker first takes a table of its own, a copy of the process's, in which the
  // workspace's root stays the folder it was.
  const bool ownTable = OpenBelowRoot::Available() && ::unshare(CLONE_FILES) == 0;
  while (std::optional<BatchPtr> batch = unchecked_.Receive(stop)) {
    Batch& checking = **batch;
    for (std::size_t i = 0; i < checking.Rows.size(); ++i) {
      ThrowIfCancellationRequested(stop);
      checking.Found[i] = ownTable
                              ? LookBelowRoot(workspace_.RootFd(), checking.Rows[i], hasher, stop)
                              : Look(workspace_, checking.Rows[i], hasher, stop);
    }
    {
      const std::lock_guard lock(checkedLock_);
      checking.Checked = true;
    }
    checkedChanged_.notify_all();
  }
}

}  // namespace kovra
