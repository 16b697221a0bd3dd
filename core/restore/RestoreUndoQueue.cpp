#include "core/restore/RestoreUndoQueue.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/common/CrashPoint.h"
#include "core/common/KovraConfig.h"

namespace kovra {
namespace {

// Enough threads to keep the disk busy by default.
constexpr int kDefaultMostWorkers = 8;
// Far below the usual limit of 1024 open descriptors, so the undo never runs out of them.
constexpr std::size_t kMostHeldFolders = 256;

constexpr const char* kChangedSince = "changed since the interrupted restore";

std::size_t DepthOf(const std::string& folder) {
  if (folder.empty()) return 0;
  return 1 + static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
}

std::string Join(const std::string& folder, const std::string& leaf) {
  return folder.empty() ? leaf : folder + "/" + leaf;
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
  std::vector<NoFollowDeletion::Entry> entries;
  entries.reserve(steps.size());
  for (const Step& step : steps) entries.push_back({step.folder->Get(), step.leafName, step.depth});
  NoFollowDeletion::RemoveEach(
      entries, workers_,
      [&](std::size_t index, const struct stat& now) {
        const Step& step = steps[index];
        return step.moveBack ? MayReplace(*step.moveBack, now) : step.made.StillIs(now);
      },
      [&](std::size_t index, const NoFollowDeletion::Settlement& outcome) {
        const Step& step = steps[index];
        if (step.moveBack) {
          FinishMoveBack(*step.moveBack, outcome);
        } else {
          Settle(step, outcome);
        }
      });
}

void RestoreUndoQueue::Settle(const Step& step, const NoFollowDeletion::Settlement& outcome) {
  switch (outcome.What) {
    case NoFollowDeletion::Outcome::Removed:
      tally_.AddRemoved();
      break;
    case NoFollowDeletion::Outcome::Kept:
      // Changed since the run made it, or a folder that now holds entries of the user's.
      tally_.AddKept();
      break;
    case NoFollowDeletion::Outcome::Failed:
      Fail(step.path, outcome.Action, outcome.Error);
      break;
    case NoFollowDeletion::Outcome::Gone:
      break;
  }
  stepDone_();
}

bool RestoreUndoQueue::MayReplace(const MoveBack& step, const struct stat& now) {
  return step.Made && step.Made->StillIs(now);
}

void RestoreUndoQueue::MoveBackNow(const MoveBack& step) {
  FinishMoveBack(step, NoFollowDeletion::RemoveOne(
                           step.TargetFolder->Get(), step.TargetLeaf,
                           [&](const struct stat& now) { return MayReplace(step, now); }));
}

void RestoreUndoQueue::FinishMoveBack(const MoveBack& step,
                                      const NoFollowDeletion::Settlement& cleared) {
  if (cleared.What == NoFollowDeletion::Outcome::Kept) {
    SetAside(step, kChangedSince);
  } else if (cleared.What == NoFollowDeletion::Outcome::Failed) {
    Fail(step.Target, cleared.Action, cleared.Error);
  } else {
    if (cleared.What == NoFollowDeletion::Outcome::Removed) tally_.AddRemoved();
    CrashPoint::BeforeDurableStep();
    if (::renameat2(step.StashFolder->Get(), step.StashLeaf.c_str(), step.TargetFolder->Get(),
                    step.TargetLeaf.c_str(), RENAME_NOREPLACE) == 0) {
      tally_.AddMovedBack();
    } else if (errno == EEXIST) {
      SetAside(step, kChangedSince);
    } else {
      Fail(step.Target, "moved back", errno);
    }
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
