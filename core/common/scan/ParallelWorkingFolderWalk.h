#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/common/ignore/IPathIgnoreFilter.h"
#include "core/common/scan/ListedFolder.h"
#include "core/common/scan/ListedNameExaminer.h"
#include "core/common/scan/WorkingFolderEntry.h"

namespace kovra {

// A walk of the working folder shared by several threads, for a consumer that needs no walk
// order. Each thread in Walk takes a folder no other thread has, lists it, judges its names as
// WorkingFolderWalk does (ListedNameExaminer) and leaves the sub-folders it finds to whichever
// thread is free first, so listing the tree costs each thread a share of it instead of holding
// up every reader behind one thread.
//
// The entries are those of a WorkingFolderWalk without directory boundaries that leaves regular
// files to their readers (WorkingFolderFileSource::FileLooks::Reader), in no set order: a
// regular file is a RegularFile whose Length is WorkingFolderEntry::kLeftToReader, second names
// of a file are not told apart, and a file entry carries its folder (Folder) within the walk's
// share of the descriptor limit, as WorkingFolderWalk's do.
//
// Walk returns once no folder is left and none is being listed that could add more, or once
// `stop` is requested. A failure leaves the thread that met it (the errors of WorkingFolderWalk)
// and the walk is left where it stands: the caller stops the other threads by their token.
class ParallelWorkingFolderWalk {
 public:
  // Where the entries go, one per thread in Walk.
  class Sink {
   public:
    virtual ~Sink() = default;
    // The entry the walk fills next; it is filled again unless Keep follows.
    virtual WorkingFolderEntry& Slot() = 0;
    // The slot holds an entry to report.
    virtual void Keep() = 0;
  };

  // Looks at the root at once and throws as the first Next of a WorkingFolderWalk does when it
  // cannot. A null filter ignores nothing; with `skipRepositoryFolder`, ".kovra" at the root is
  // neither reported nor entered.
  ParallelWorkingFolderWalk(std::string root, std::shared_ptr<const IPathIgnoreFilter> filter,
                            bool skipRepositoryFolder);
  ParallelWorkingFolderWalk(const ParallelWorkingFolderWalk&) = delete;
  ParallelWorkingFolderWalk& operator=(const ParallelWorkingFolderWalk&) = delete;

  // Lists folders on the calling thread until the walk has ended; any number of threads at once.
  void Walk(Sink& sink, const std::stop_token& stop);

  // The walk's root, as the physical paths of its entries begin.
  const std::string& Root() const noexcept { return root_; }
  // Whether file entries carry their folder (Folder); they do unless told otherwise, before any
  // thread walks. Readers that open files by their paths below the root need none, and a reader
  // with a descriptor table of its own must never close one of the walk's descriptors.
  void HoldFoldersForReaders(bool hold) noexcept { holdFolders_ = hold; }

 private:
  struct Folder {
    std::string fullDir;
    std::string logicalDir;  // empty for the root
  };

  // The next folder to list, waiting while others are listed; none once the walk has ended or
  // `stop` was requested.
  std::optional<Folder> Take(const std::stop_token& stop);
  // Lists `folder` into `sink`, its sub-folders to enter into `found`.
  void List(const Folder& folder, Sink& sink, std::vector<Folder>& found,
            const std::stop_token& stop);
  // Ends the listing of one folder: leaves `found` to the others and wakes whoever waits.
  void Hand(std::vector<Folder>& found);

  std::string root_;
  bool holdFolders_ = true;
  std::optional<ListedNameExaminer> examiner_;
  std::size_t foldersHeldLimit_ = 0;
  // The listed folders alive, the walkers' own included.
  std::shared_ptr<ListedFolder::Counter> foldersHeld_ = std::make_shared<ListedFolder::Counter>(0);
  std::mutex mutex_;
  std::condition_variable_any changed_;
  // The folders found and not yet taken, the newest last: taking the newest first keeps this
  // to the folders beside the ones being listed instead of a whole level of the tree.
  std::vector<Folder> pending_;
  int listing_ = 0;  // folders taken and not yet handed back
};

}  // namespace kovra
