#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/common/fs/UniqueDir.h"
#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/scan/FolderListingPrefetch.h"
#include "core/common/scan/ListedFolder.h"
#include "core/common/scan/ListedNameExaminer.h"
#include "core/common/scan/WorkingFolderEntryStream.h"

namespace kovra {

// One walk of WorkingFolderFileSource: an explicit stack of folders still to list and the one
// listing being read. Entries are examined relative to the open folder's descriptor, one fstatat
// each (none for a listed regular file left to its reader), so the kernel resolves no long path
// per entry. The next folders on the stack are listed
// ahead by a FolderListingPrefetch while the current one is examined; the entries and their order
// stay those of listing each folder when it is reached. Pulled by one thread; owns the prefetch's
// threads, which end with the walk.
//
// The file entries carry the folder they were listed in (WorkingFolderEntry::Folder), so their
// readers open them from its descriptor; a folder stays open until the walk and the last of its
// entries let it go. At most the walk's share of the descriptor limit is held that way (see
// FoldersHeldForReaders); the files of a folder listed beyond it carry none and are opened by
// their path.
class WorkingFolderWalk final : public WorkingFolderEntryStream {
 public:
  WorkingFolderWalk(std::string root, std::shared_ptr<const IPathIgnoreFilter> filter,
                    bool emitDirectoryBoundaries, bool skipRepositoryFolder,
                    bool statRegularFiles, std::stop_token stop);
  ~WorkingFolderWalk() override;
  WorkingFolderWalk(const WorkingFolderWalk&) = delete;
  WorkingFolderWalk& operator=(const WorkingFolderWalk&) = delete;

  bool Next(WorkingFolderEntry& entry) override;

  static std::int64_t ToUtcTicks(const struct timespec& time, const std::string& path);
  // How many listed folders the entries of one walk may keep open: the walk's share of the
  // limit on open files (DescriptorBudget::WalkFolders), at most 4096.
  static std::size_t FoldersHeldForReaders();

 private:
  struct Frame {
    std::string fullDir;
    std::string logicalDir;
    bool isExit = false;
    // Set while a helper lists the folder ahead of the walk.
    std::shared_ptr<FolderListingPrefetch::Request> prefetch;
    FolderListingPrefetch::WalkPlace place;
  };
  void Start();
  // Null when the listing is open, else the SpecialKind to report the folder left out with
  // (ListedNameExaminer::LeftOutFolder, which throws the other failures).
  const char* OpenListing(Frame& frame);
  // Closes the listing being read and asks for the listings of the folders next on the stack.
  void CloseListing();
  void PrefetchAhead();
  // Examines one listed name from its lstat result; true when it gives an entry to report.
  bool Examine(const char* name, const FolderListingPrefetch::Lstat& lstat,
               WorkingFolderEntry& entry);

  std::string root_;
  std::shared_ptr<const IPathIgnoreFilter> filter_;
  bool emitDirectoryBoundaries_;
  bool skipRepositoryFolder_;
  // False: a name listed as a regular file is reported unexamined (FileLooks::Reader).
  bool statRegularFiles_;
  std::stop_token stop_;

  bool started_ = false;
  std::optional<ListedNameExaminer> examiner_;  // made when the walk starts
  ListedNameExaminer::MultiplyLinked multiplyLinked_;
  std::vector<Frame> stack_;
  std::optional<Frame> toOpen_;  // a folder whose enter boundary was just reported
  FolderListingPrefetch prefetch_;
  std::size_t foldersHeldLimit_ = 0;
  // The listed folders alive, the walk's own included.
  std::shared_ptr<ListedFolder::Counter> foldersHeld_ = std::make_shared<ListedFolder::Counter>(0);
  std::shared_ptr<ListedFolder> listing_;  // null between listings
  bool shareListing_ = false;  // whether the file entries of `listing_` carry it
  Frame listed_;  // the folder `listing_` reads
  // The names a helper read from `listing_` already, examined before reading on.
  FolderListingPrefetch::ListedNames listedNames_;
  std::size_t nextListedName_ = 0;
  std::int32_t examined_ = 0;  // names of `listing_` examined so far
  // Requests for sub-folders of `listing_` made when it was listed, until the walk enters them.
  std::unordered_map<std::string, std::shared_ptr<FolderListingPrefetch::Request>> ahead_;
  int listedReadError_ = 0;
  bool listedAtEnd_ = false;
};

}  // namespace kovra
