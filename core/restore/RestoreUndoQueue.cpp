#include "core/restore/RestoreUndoQueue.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraConfig.h"
#include "core/common/WorkerGroup.h"

namespace kovra {
namespace {

// Enough threads to keep the disk busy by default; fewer steps are not worth a thread's start.
constexpr int kDefaultMostWorkers = 8;
constexpr std::size_t kStepsPerWorker = 128;
// Far below the usual limit of 1024 open descriptors, so the undo never runs out of them.
constexpr std::size_t kMostHeldFolders = 256;

constexpr const char* kChangedSince = "changed since the interrupted restore";

bool IsGone(int error) noexcept { return error == ENOENT || error == ENOTDIR; }

std::size_t DepthOf(const std::string& folder) {
  if (folder.empty()) return 0;
  return 1 + static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
}

std::string Join(const std::string& folder, const std::string& leaf) {
  return folder.empty() ? leaf : folder + "/" + leaf;
}

// Removes the entry, a folder only when empty. 0, or the errno of the failure.
int Unlink(int folderFd, const std::string& leafName, bool folder) noexcept {
  return ::unlinkat(folderFd, leafName.c_str(), folder ? AT_REMOVEDIR : 0) == 0 ? 0 : errno;
}

}  // namespace

RestoreUndoQueue::RestoreUndoQueue(const ConfinedDirectory& workspace,
                                   const RestoreRecoveredFolder& recovery, RestoreUndoTally& tally,
                                   int workers, std::function<void()> stepDone)
    : workspace_(workspace),
      recovery_(recovery),
      tally_(tally),
      workers_(workers > 0 ? workers
                           : std::min(kDefaultMostWorkers,
                                      std::max(1, KovraConfig::AvailableProcessorCount()))),
      stepDone_(std::move(stepDone)) {}

void RestoreUndoQueue::AddRemoval(const std::string& folder, std::string leafName,
                                  const RestoreEntryIdentity& made) {
  std::shared_ptr<const UniqueFd> fd;
  try {
    fd = folder_.Reach(workspace_, folder, false);
  } catch (const std::exception& error) {
    tally_.AddFailure(workspace_.FullPath(Join(folder, leafName)),
                      fmt::format("could not be removed: {}", error.what()));
    stepDone_();
    return;
  }
  if (!fd) {
    stepDone_();
    return;
  }
  Hold(fd);
  std::string path = Join(folder, leafName);
  queued_.push_back(
      {std::move(fd), std::move(leafName), std::move(path), DepthOf(folder), made, {}});
}

void RestoreUndoQueue::AddMoveBack(MoveBack step, const std::string& targetFolder) {
  Hold(step.StashFolder);
  Hold(step.TargetFolder);
  Step queued{step.TargetFolder, step.TargetLeaf, step.Target, DepthOf(targetFolder), {}, {}};
  queued.moveBack = std::move(step);
  queued_.push_back(std::move(queued));
}

void RestoreUndoQueue::Hold(const std::shared_ptr<const UniqueFd>& folder) {
  if (folder.get() == lastHeld_) return;
  if (heldFolders_ >= kMostHeldFolders) Flush();
  lastHeld_ = folder.get();
  ++heldFolders_;
}

void RestoreUndoQueue::Flush() {
  std::vector<Step> steps = std::move(queued_);
  queued_.clear();
  // A later step may remove or replace the folder held: the next entry reaches it again.
  folder_.Drop();
  lastHeld_ = nullptr;
  heldFolders_ = 0;
  std::stable_sort(steps.begin(), steps.end(),
                   [](const Step& a, const Step& b) { return a.depth > b.depth; });

  for (auto level = steps.begin(); level != steps.end();) {
    const auto end =
        std::find_if(level, steps.end(), [&](const Step& s) { return s.depth != level->depth; });
    const std::size_t count = static_cast<std::size_t>(end - level);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < count; i = next++) Take(level[i]);
    };
    const int workers = static_cast<int>(
        std::min<std::size_t>(static_cast<std::size_t>(workers_), count / kStepsPerWorker));
    WorkerGroup group("restore undo");
    try {
      if (workers > 1) group.StartMany(workers - 1, [&](std::stop_token) { work(); });
    } catch (const ThreadStartError&) {
      // The threads started so far and this one share the queue all the same.
    }
    work();
    group.Join();
    level = end;
  }
}

void RestoreUndoQueue::Take(const Step& step) {
  if (step.moveBack) {
    MoveBackNow(*step.moveBack);
  } else {
    Remove(step);
    stepDone_();
  }
}

void RestoreUndoQueue::Remove(const Step& step) {
  struct stat info {};
  const int fd = step.folder->Get();
  if (::fstatat(fd, step.leafName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (!IsGone(errno)) Fail(step.path, "looked at", errno);
    return;
  }
  if (!step.made.StillIs(info)) {
    tally_.AddKept();
    return;
  }
  const int error = Unlink(fd, step.leafName, S_ISDIR(info.st_mode));
  if (error == 0) {
    tally_.AddRemoved();
  } else if (error == ENOTEMPTY || error == EEXIST) {
    // A folder the run made that now holds entries of the user's.
    tally_.AddKept();
  } else if (!IsGone(error)) {
    Fail(step.path, "removed", error);
  }
}

void RestoreUndoQueue::MoveBackNow(const MoveBack& step) {
  const int to = step.TargetFolder->Get();
  struct stat info {};
  if (::fstatat(to, step.TargetLeaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!step.Made || !step.Made->StillIs(info)) {
      SetAside(step, kChangedSince);
      stepDone_();
      return;
    }
    const int error = Unlink(to, step.TargetLeaf, S_ISDIR(info.st_mode));
    if (error == ENOTEMPTY || error == EEXIST) {
      SetAside(step, kChangedSince);
      stepDone_();
      return;
    }
    if (error != 0 && !IsGone(error)) {
      Fail(step.Target, "removed", error);
      stepDone_();
      return;
    }
    if (error == 0) tally_.AddRemoved();
  } else if (!IsGone(errno)) {
    Fail(step.Target, "looked at", errno);
    stepDone_();
    return;
  }
  CrashPoint::BeforeDurableStep();
  if (::renameat2(step.StashFolder->Get(), step.StashLeaf.c_str(), to, step.TargetLeaf.c_str(),
                  RENAME_NOREPLACE) == 0) {
    tally_.AddMovedBack();
  } else if (errno == EEXIST) {
    SetAside(step, kChangedSince);
  } else {
    Fail(step.Target, "moved back", errno);
  }
  stepDone_();
}

void RestoreUndoQueue::SetAside(const MoveBack& step, std::string why) {
  try {
    recovery_.Take(step.StashFolder->Get(), step.StashLeaf, step.Target);
    tally_.AddSetAside(step.Target, std::move(why));
  } catch (const std::exception& error) {
    tally_.AddFailure(
        workspace_.FullPath(step.Target),
        fmt::format("could not go back ({}) and could not be set aside: {}", why, error.what()));
  }
}

void RestoreUndoQueue::Fail(const std::string& relative, std::string_view action, int error) {
  tally_.AddFailure(workspace_.FullPath(relative),
                    fmt::format("could not be {}: {}", action, std::strerror(error)));
}

}  // namespace kovra
