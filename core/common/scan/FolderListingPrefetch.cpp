#include "core/common/scan/FolderListingPrefetch.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "core/common/fs/DescriptorBudget.h"
#include "core/common/scan/ChildPath.h"

namespace kovra {

class FolderListingPrefetch::Request {
 public:
  Request(std::string fullDir, bool noFollow, WalkPlace place)
      : FullDir(std::move(fullDir)), NoFollow(noFollow), Place(std::move(place)) {}

  enum class State { Queued, Listing, Done, Taken, Dropped };
  const std::string FullDir;
  const bool NoFollow;
  const WalkPlace Place;
  // Guarded by the prefetch's mutex.
  State Now = State::Queued;
  Listing Result;
  std::exception_ptr Failure;
};

namespace {

// The heap order of the queue: the request the walk enters soonest on top.
bool EnteredLater(const std::shared_ptr<FolderListingPrefetch::Request>& a,
                  const std::shared_ptr<FolderListingPrefetch::Request>& b) {
  return a->Place > b->Place;
}

}  // namespace

FolderListingPrefetch::FolderListingPrefetch(std::stop_token stop, bool statRegularFiles)
    : outer_(std::move(stop)),
      statRegularFiles_(statRegularFiles),
      listingsHeld_(std::clamp<std::size_t>(DescriptorBudget::WalkFolders(), 2, kListingsHeld)) {}

FolderListingPrefetch::~FolderListingPrefetch() {
  if (!helpers_) return;
  helpers_->RequestStop();
  try {
    helpers_->Join();
  } catch (...) {
    // A helper records its failures in the request it was listing; nothing else can leave it.
  }
}

std::shared_ptr<FolderListingPrefetch::Request> FolderListingPrefetch::Submit(std::string fullDir,
                                                                              bool noFollow,
                                                                              WalkPlace place) {
  if (disabled_) return nullptr;
  if (!helpers_) {
    // Started with the first folder below the root, so a walk of one folder starts no thread.
    helpers_.emplace("folder listing", outer_);
    try {
      helpers_->StartMany(kThreads, [this](std::stop_token stop) { Work(stop); });
    } catch (...) {
      // The group was stopped; the walk lists every folder itself.
      disabled_ = true;
      return nullptr;
    }
  }
  auto request = std::make_shared<Request>(std::move(fullDir), noFollow, std::move(place));
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (outstanding_ >= kRequestsHeld) return nullptr;
    ++outstanding_;
    Enqueue(request);
    // A helper at work takes the request when it is done. Waking one costs the walk's thread
    // more than its own listing would: the woken helper often runs in its place for a while.
    wake = sleeping_ == kThreads;
  }
  if (wake) queued_.notify_one();
  return request;
}

FolderListingPrefetch::Listing FolderListingPrefetch::Take(Request& request) {
  std::unique_lock lock(mutex_);
  --outstanding_;
  const Request::State was = request.Now;
  request.Now = Request::State::Taken;
  if (was != Request::State::Done) {
    // Listing it here is quicker than waiting: a helper that has not started it skips it, and
    // one still at it has most often lost its processor to the workers reading the files, for
    // longer than the listing takes. That helper lets its listing go when it is done.
    const bool wake = was == Request::State::Listing && ReleaseListingLocked();
    lock.unlock();
    if (wake) queued_.notify_all();
    return ListAhead(request, {});
  }
  const bool wake = ReleaseListingLocked();
  Listing result = std::move(request.Result);
  const std::exception_ptr failure = request.Failure;
  lock.unlock();
  if (wake) queued_.notify_all();
  if (failure) std::rethrow_exception(failure);
  return result;
}

bool FolderListingPrefetch::ReleaseListingLocked() {
  --held_;
  // Helpers stopped for room start again once half of it is free, not at every listing taken:
  // waking one costs the walk's thread more than its own listing would.
  return held_ == listingsHeld_ / 2;
}

void FolderListingPrefetch::Enqueue(std::shared_ptr<Request> request) {
  queue_.push_back(std::move(request));
  std::push_heap(queue_.begin(), queue_.end(), EnteredLater);
}

void FolderListingPrefetch::Drop(const std::shared_ptr<Request>& request) {
  std::vector<Listing> released;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    wake = DropLocked(request, released);
  }
  if (wake) queued_.notify_all();
  // The listings' descriptors close here, outside the lock.
}

bool FolderListingPrefetch::DropLocked(std::shared_ptr<Request> request,
                                       std::vector<Listing>& released) {
  bool wake = false;
  std::vector<std::shared_ptr<Request>> pending{std::move(request)};
  while (!pending.empty()) {
    const std::shared_ptr<Request> next = std::move(pending.back());
    pending.pop_back();
    const Request::State was = next->Now;
    if (was == Request::State::Taken || was == Request::State::Dropped) continue;
    // A queued request stays in the queue until a helper skips it; one being listed is let go
    // by its helper, with what it asked for below it.
    next->Now = Request::State::Dropped;
    --outstanding_;
    if (was == Request::State::Queued) continue;
    wake = ReleaseListingLocked() || wake;
    if (was != Request::State::Done) continue;
    for (auto& [name, below] : next->Result.Ahead) pending.push_back(std::move(below));
    next->Result.Ahead.clear();
    released.push_back(std::move(next->Result));
  }
  return wake;
}

void FolderListingPrefetch::Work(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::unique_lock lock(mutex_);
      ++sleeping_;
      const bool woken =
          queued_.wait(lock, stop, [&] { return !queue_.empty() && held_ < listingsHeld_; });
      --sleeping_;
      if (!woken) return;
      std::pop_heap(queue_.begin(), queue_.end(), EnteredLater);
      request = std::move(queue_.back());
      queue_.pop_back();
      if (request->Now != Request::State::Queued) continue;
      request->Now = Request::State::Listing;
      ++held_;
    }
    Listing listing;
    std::exception_ptr failure;
    try {
      listing = ListAhead(*request, stop);
    } catch (...) {
      failure = std::current_exception();
    }
    std::vector<Listing> released;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      if (request->Now != Request::State::Listing) {
        // Dropped, or taken by the walk, which listed the folder itself.
        for (auto& [name, below] : listing.Ahead) wake = DropLocked(below, released) || wake;
        listing.Ahead.clear();
        released.push_back(std::move(listing));
      } else {
        request->Result = std::move(listing);
        request->Failure = failure;
        request->Now = Request::State::Done;
      }
    }
    if (wake) queued_.notify_all();
  }
}

FolderListingPrefetch::Listing FolderListingPrefetch::ListAhead(const Request& request,
                                                                std::stop_token stop) {
  Listing listing = List(request.FullDir, request.NoFollow, statRegularFiles_, kNamesPerFolder, stop);
  if (!listing.Dir.IsOpen()) return listing;
  // Every sub-folder is asked for, the ones listed last (which the walk enters first) first, so
  // that those are the ones kept when room runs out; a folder on another device is a mount point
  // the walk does not enter.
  std::vector<std::size_t> folders;
  for (std::size_t index = listing.Names.Size(); index-- > 0;) {
    const Lstat& found = listing.Names.Look(index);
    if (!found.LeftToReader && found.Error == 0 && S_ISDIR(found.Info.st_mode) &&
        found.Info.st_dev == device_) {
      folders.push_back(index);
    }
  }
  if (folders.empty()) return listing;
  // Made before the mutex is taken: the walk's thread waits on it for every folder it opens.
  std::vector<std::shared_ptr<Request>> below;
  below.reserve(folders.size());
  for (const std::size_t folder : folders) {
    std::string path;
    ChildPath::Join(path, request.FullDir, listing.Names.Name(folder));
    WalkPlace place = request.Place;
    place.push_back(-static_cast<std::int32_t>(folder));
    below.push_back(std::make_shared<Request>(std::move(path), true, std::move(place)));
  }
  {
    std::lock_guard lock(mutex_);
    const std::size_t room = kRequestsHeld - std::min(outstanding_, kRequestsHeld);
    below.resize(std::min(below.size(), room));
    outstanding_ += below.size();
    for (const auto& next : below) Enqueue(next);
  }
  for (std::size_t i = 0; i < below.size(); ++i) {
    listing.Ahead.emplace(listing.Names.Name(folders[i]), std::move(below[i]));
  }
  if (below.size() == 1) {
    queued_.notify_one();
  } else if (below.size() > 1) {
    queued_.notify_all();
  }
  return listing;
}

FolderListingPrefetch::Listing FolderListingPrefetch::List(const std::string& fullDir,
                                                           bool noFollow, bool statRegularFiles,
                                                           std::size_t maxNames,
                                                           std::stop_token stop) {
  Listing listing;
  listing.Dir = UniqueDir::Open(fullDir, noFollow);
  if (!listing.Dir.IsOpen()) {
    listing.OpenError = errno;
    return listing;
  }
  // A listing cut short (by the bound or a stop) is still exact: the walk reads on from the stream.
  while (listing.Names.Size() < maxNames && !stop.stop_requested()) {
    const dirent* listed = listing.Dir.Next();
    if (listed == nullptr) {
      listing.ReadError = errno;
      listing.AtEnd = listing.ReadError == 0;
      break;
    }
    listing.Names.Add(listed->d_name, LookAt(listing.Dir.Fd(), *listed, statRegularFiles));
  }
  return listing;
}

const FolderListingPrefetch::Lstat& FolderListingPrefetch::ListedNames::Look(
    std::size_t index) const noexcept {
  static const Lstat leftToReader{.LeftToReader = true};
  const std::uint32_t look = at_[index].Look;
  return look == kNoLook ? leftToReader : looks_[look];
}

void FolderListingPrefetch::ListedNames::Add(std::string_view name, const Lstat& look) {
  At& at = at_.emplace_back(At{static_cast<std::uint32_t>(text_.size()), kNoLook});
  text_.append(name);
  text_.push_back('\0');
  if (look.LeftToReader) return;
  at.Look = static_cast<std::uint32_t>(looks_.size());
  looks_.push_back(look);
}

void FolderListingPrefetch::ListedNames::Clear() noexcept {
  text_.clear();
  at_.clear();
  looks_.clear();
}

FolderListingPrefetch::Lstat FolderListingPrefetch::LookAt(int dirFd, const dirent& listed,
                                                           bool statRegularFiles) noexcept {
  Lstat result;
  if (!statRegularFiles && listed.d_type == DT_REG) {
    result.LeftToReader = true;
  } else if (fstatat(dirFd, listed.d_name, &result.Info, AT_SYMLINK_NOFOLLOW) != 0) {
    result.Error = errno;
  }
  return result;
}

}  // namespace kovra
