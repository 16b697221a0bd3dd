#include "core/common/scan/FolderListingPrefetch.h"

#include <fcntl.h>

#include <cerrno>

namespace kovra {

class FolderListingPrefetch::Request {
 public:
  Request(std::string fullDir, bool noFollow) : FullDir(std::move(fullDir)), NoFollow(noFollow) {}

  enum class State { Queued, Listing, Done, Taken };
  const std::string FullDir;
  const bool NoFollow;
  // Guarded by the prefetch's mutex.
  State Now = State::Queued;
  Listing Result;
  std::exception_ptr Failure;
};

FolderListingPrefetch::FolderListingPrefetch(std::stop_token stop) : outer_(std::move(stop)) {}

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
                                                                              bool noFollow) {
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
  auto request = std::make_shared<Request>(std::move(fullDir), noFollow);
  {
    std::lock_guard lock(mutex_);
    if (outstanding_ >= kListingsHeld) return nullptr;
    ++outstanding_;
    queue_.push_back(request);
  }
  queued_.notify_one();
  return request;
}

FolderListingPrefetch::Listing FolderListingPrefetch::Take(Request& request) {
  std::unique_lock lock(mutex_);
  --outstanding_;
  if (request.Now == Request::State::Queued) {
    // No helper has started it: listing it here is quicker than waiting. The helpers skip it.
    request.Now = Request::State::Taken;
    lock.unlock();
    return List(request.FullDir, request.NoFollow, 0);
  }
  // A helper is listing it; that ends soon, also when the walk is stopped.
  done_.wait(lock, [&] { return request.Now == Request::State::Done; });
  request.Now = Request::State::Taken;
  if (request.Failure) std::rethrow_exception(request.Failure);
  return std::move(request.Result);
}

void FolderListingPrefetch::Work(std::stop_token stop) {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::unique_lock lock(mutex_);
      if (!queued_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      request = std::move(queue_.back());
      queue_.pop_back();
      if (request->Now != Request::State::Queued) continue;
      request->Now = Request::State::Listing;
    }
    Listing listing;
    std::exception_ptr failure;
    try {
      listing = List(request->FullDir, request->NoFollow, kNamesPerFolder, stop);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      request->Result = std::move(listing);
      request->Failure = failure;
      request->Now = Request::State::Done;
    }
    done_.notify_all();
  }
}

FolderListingPrefetch::Listing FolderListingPrefetch::List(const std::string& fullDir,
                                                           bool noFollow, std::size_t maxNames,
                                                           std::stop_token stop) {
  Listing listing;
  listing.Dir = UniqueDir::Open(fullDir, noFollow);
  if (!listing.Dir.IsOpen()) {
    listing.OpenError = errno;
    return listing;
  }
  // A listing cut short (by the bound or a stop) is still exact: the walk reads on from the stream.
  while (listing.Names.size() < maxNames && !stop.stop_requested()) {
    const dirent* listed = listing.Dir.Next();
    if (listed == nullptr) {
      listing.ReadError = errno;
      listing.AtEnd = listing.ReadError == 0;
      break;
    }
    ListedName& name = listing.Names.emplace_back();
    name.Name = listed->d_name;
    name.Result = LstatAt(listing.Dir.Fd(), listed->d_name);
  }
  return listing;
}

FolderListingPrefetch::Lstat FolderListingPrefetch::LstatAt(int dirFd, const char* name) noexcept {
  Lstat result;
  if (fstatat(dirFd, name, &result.Info, AT_SYMLINK_NOFOLLOW) != 0) result.Error = errno;
  return result;
}

}  // namespace kovra
