#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dirent.h>

#include "core/common/WorkerGroup.h"
#include "core/common/fs/UniqueDir.h"

namespace kovra {

// Lists the folders a walk will open next on a few threads of its own, while the walk's thread
// is still examining the folders before them: each helper opens a folder exactly as the walk
// opens it and lstats its first names through the folder's descriptor. The walk then takes the
// listing, examines the names in listing order from the recorded results and reads the rest of
// the folder from the still open stream itself, so what it reports is what it would have found
// listing the folder itself, only sooner.
//
// A listing also asks for the listings of the sub-folders it found (on the walk root's device),
// so the helpers run ahead down the tree in the order the walk goes, instead of each folder
// waiting until the walk closed its parent. Those requests ride with the listing (Listing::Ahead):
// the walk claims the ones of the folders it enters and drops the others (ignored folders, mount
// points) when it closes the parent, which also drops what was listed below them.
//
// Bounded: at most kRequestsHeld requests are outstanding, and at most kListingsHeld listings
// (each an open descriptor; fewer when the walk's share of the descriptor limit,
// DescriptorBudget::WalkFolders, is smaller) are being made or made and not yet taken or
// dropped, each with at most kNamesPerFolder names; a larger folder is handed over part-read.
// Since the helpers take the request the walk enters soonest, the listings held are the walk's
// next ones. The walk itself asks for the next kFoldersAhead folders on its stack that have no
// request yet. A listing the walk takes before a helper finished it is made on the walk's thread
// instead of waited for (a helper still at it lets its own go), so a helper that lost its
// processor never stops the walk. When its threads cannot be started, Submit accepts nothing.
//
// Threads: Submit, Take and Drop belong to the walk's thread. The helpers run in a WorkerGroup
// linked to the walk's token and stop, cutting a listing short, when it is requested or the object
// is destroyed; the destructor returns after they ended. Nothing here throws but std::bad_alloc
// (rethrown by Take) and the group's start failure (absorbed).
class FolderListingPrefetch {
 public:
  static constexpr int kThreads = 2;
  static constexpr std::size_t kFoldersAhead = 8;
  static constexpr std::size_t kListingsHeld = 128;
  static constexpr std::size_t kRequestsHeld = 4096;
  static constexpr std::size_t kNamesPerFolder = 512;

  // One lstat (fstatat without following a link) of a listed name, or none for a name the
  // listing calls a regular file when the walk leaves those to the files' readers.
  struct Lstat {
    int Error = 0;  // errno of the call; 0 when Info holds its result
    struct stat Info {};
    bool LeftToReader = false;  // no call was made: a regular file by the listing's type
  };
  // The names a listing read, in listing order, with their looks. The names lie one after
  // another in one buffer, each ended by a NUL, and only the names not left to readers carry an
  // Lstat: a listing is made on a helper's thread and freed on the walk's, and a string of its
  // own per name would cost both threads an allocation per name, taken under one arena's lock.
  class ListedNames {
   public:
    std::size_t Size() const noexcept { return at_.size(); }
    // The name and look of the `index`th name; valid while this object lives unchanged.
    const char* Name(std::size_t index) const noexcept { return text_.data() + at_[index].Name; }
    const Lstat& Look(std::size_t index) const noexcept;
    void Add(std::string_view name, const Lstat& look);
    void Clear() noexcept;

   private:
    struct At {
      std::uint32_t Name;  // where the name starts in text_
      std::uint32_t Look;  // its index in looks_, or kNoLook
    };
    static constexpr std::uint32_t kNoLook = UINT32_MAX;
    std::string text_;
    std::vector<At> at_;
    std::vector<Lstat> looks_;
  };
  class Request;
  // Where a folder comes in the walk: its parent's place, then minus its position in the
  // parent's listing (the walk enters the sub-folders listed last first). Compared
  // lexicographically, a smaller place is entered sooner.
  using WalkPlace = std::vector<std::int32_t>;
  // One folder, opened and partly read.
  struct Listing {
    int OpenError = 0;  // errno of opening it; nothing else is set then
    UniqueDir Dir;      // the open listing, positioned after Names
    ListedNames Names;
    int ReadError = 0;  // errno of the read that ended Names, when one failed
    bool AtEnd = false;  // Names end where the folder ends
    // Requests already made for sub-folders among Names, by name; see Drop.
    std::unordered_map<std::string, std::shared_ptr<Request>> Ahead;
  };

  // With `statRegularFiles` false, names the listing types as regular files are not looked at
  // (see Lstat::LeftToReader).
  FolderListingPrefetch(std::stop_token stop, bool statRegularFiles);
  ~FolderListingPrefetch();
  FolderListingPrefetch(const FolderListingPrefetch&) = delete;
  FolderListingPrefetch& operator=(const FolderListingPrefetch&) = delete;

  // The device of the walk's root, the one device the walk enters folders on: only sub-folders
  // on it are listed ahead. Set before the first Submit.
  void SetDevice(dev_t device) noexcept { device_ = device; }
  // Asks for the listing of `fullDir` (opened with O_NOFOLLOW when `noFollow`), the folder the
  // walk enters at `place`. Null when kListingsHeld listings are outstanding already or the
  // threads cannot run. The helpers list the requests in the order the walk enters them.
  std::shared_ptr<Request> Submit(std::string fullDir, bool noFollow, WalkPlace place);
  // The listing `request` asked for; each request is taken or dropped once.
  Listing Take(Request& request);
  // Gives up a request that will not be taken, with the requests its listing made below it.
  void Drop(const std::shared_ptr<Request>& request);

  // Opens `fullDir` as the walk does and looks at up to `maxNames` names (see LookAt), fewer
  // once `stop` is requested. Never throws but std::bad_alloc.
  static Listing List(const std::string& fullDir, bool noFollow, bool statRegularFiles,
                      std::size_t maxNames, std::stop_token stop = {});
  // The lstat of a listed name; none, with LeftToReader, for a name whose listed type is a
  // regular file when `statRegularFiles` is false. A file system that gives no type
  // (DT_UNKNOWN) gets the lstat.
  static Lstat LookAt(int dirFd, const dirent& listed, bool statRegularFiles) noexcept;

 private:
  void Work(std::stop_token stop);
  // Lists `request`'s folder like List, then asks for its sub-folders while fewer than
  // kRequestsHeld requests are outstanding.
  Listing ListAhead(const Request& request, std::stop_token stop);
  // These need the mutex held.
  void Enqueue(std::shared_ptr<Request> request);
  // Marks `request` and the requests its listing made below it dropped and takes them out of
  // the counts; their listings go to `released`, to be closed once the mutex is let go. True
  // when the helpers waiting for room are to be woken.
  bool DropLocked(std::shared_ptr<Request> request, std::vector<Listing>& released);
  // A listing made or being made leaves the count of held ones; true when the helpers waiting
  // for room are to be woken.
  bool ReleaseListingLocked();

  std::stop_token outer_;
  const bool statRegularFiles_;
  dev_t device_ = 0;
  std::optional<WorkerGroup> helpers_;
  bool disabled_ = false;
  std::mutex mutex_;
  std::condition_variable_any queued_;
  // A heap whose top is the request the walk enters soonest.
  std::vector<std::shared_ptr<Request>> queue_;
  std::size_t outstanding_ = 0;  // requests not yet taken or dropped
  std::size_t held_ = 0;         // of those, the ones a helper is listing or has listed
  const std::size_t listingsHeld_;  // the most `held_` may reach
  int sleeping_ = 0;  // helpers waiting for a request
};

}  // namespace kovra
