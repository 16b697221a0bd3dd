#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/UniqueDir.h"
#include "core/common/WorkerGroup.h"

namespace kovra {

// Lists the folders a walk will open next on a few threads of its own, while the walk's thread
// is still examining the folders before them: each helper opens a folder exactly as the walk
// opens it and lstats its first names through the folder's descriptor. The walk then takes the
// listing, examines the names in listing order from the recorded results and reads the rest of
// the folder from the still open stream itself, so what it reports is what it would have found
// listing the folder itself, only sooner.
//
// Bounded: the walk asks for the next kFoldersAhead folders only, and at most kListingsHeld
// listings (each an open descriptor) are asked for and not yet taken, each with at most
// kNamesPerFolder names; a larger folder is handed over part-read. Listings of folders that later
// came to lie deeper in the stack wait there for the walk. A listing the walk takes before
// any helper started it is made on the walk's thread instead of waited for, so a busy pool never
// delays the walk beyond one folder. When its threads cannot be started, Submit accepts nothing.
//
// Threads: Submit and Take belong to the walk's thread. The helpers run in a WorkerGroup linked to
// the walk's token and stop, cutting a listing short, when it is requested or the object is
// destroyed; the destructor returns after they ended. Nothing here throws but std::bad_alloc
// (rethrown by Take) and the group's start failure (absorbed).
class FolderListingPrefetch {
 public:
  static constexpr int kThreads = 3;
  static constexpr std::size_t kFoldersAhead = 8;
  static constexpr std::size_t kListingsHeld = 64;
  static constexpr std::size_t kNamesPerFolder = 512;

  // One lstat (fstatat without following a link) of a listed name.
  struct Lstat {
    int Error = 0;  // errno of the call; 0 when Info holds its result
    struct stat Info {};
  };
  struct ListedName {
    std::string Name;
    Lstat Result;
  };
  // One folder, opened and partly read.
  struct Listing {
    int OpenError = 0;  // errno of opening it; nothing else is set then
    UniqueDir Dir;      // the open listing, positioned after Names
    std::vector<ListedName> Names;
    int ReadError = 0;  // errno of the read that ended Names, when one failed
    bool AtEnd = false;  // Names end where the folder ends
  };
  class Request;

  explicit FolderListingPrefetch(std::stop_token stop);
  ~FolderListingPrefetch();
  FolderListingPrefetch(const FolderListingPrefetch&) = delete;
  FolderListingPrefetch& operator=(const FolderListingPrefetch&) = delete;

  // Asks for the listing of `fullDir` (opened with O_NOFOLLOW when `noFollow`). Null when
  // kListingsHeld listings are outstanding already or the threads cannot run. The request that
  // was submitted last is listed first: the walk opens the folder it pushed last first.
  std::shared_ptr<Request> Submit(std::string fullDir, bool noFollow);
  // The listing `request` asked for; each request is taken once.
  Listing Take(Request& request);

  // Opens `fullDir` as the walk does and lstats up to `maxNames` names, fewer once `stop` is
  // requested. Never throws but std::bad_alloc.
  static Listing List(const std::string& fullDir, bool noFollow, std::size_t maxNames,
                      std::stop_token stop = {});
  static Lstat LstatAt(int dirFd, const char* name) noexcept;

 private:
  void Work(std::stop_token stop);

  std::stop_token outer_;
  std::optional<WorkerGroup> helpers_;
  bool disabled_ = false;
  std::mutex mutex_;
  std::condition_variable_any queued_;
  std::condition_variable done_;
  std::vector<std::shared_ptr<Request>> queue_;  // the last one is listed next
  std::size_t outstanding_ = 0;
};

}  // namespace kovra
