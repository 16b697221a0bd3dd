#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "core/common/fs/UniqueDir.h"

namespace kovra {

// A folder of the working folder as the walk listed it, kept open for the readers of the files
// listed in it: a reader opens a file by its name from this descriptor, so no path is resolved
// again and a folder on the way swapped for a link since the listing is never followed.
//
// Shared by the walk and the entries it hands on; the last owner closes it, on whichever thread
// that is. Only the walk's thread reads the listing; readers only pass Fd() to *at() calls,
// which leave the listing's position alone. While it lives it counts itself in `held`, so the
// walk can bound how many folders its entries keep open.
class ListedFolder {
 public:
  using Counter = std::atomic<std::size_t>;

  // Takes over the open `listing`; `held` may be null.
  ListedFolder(UniqueDir listing, std::shared_ptr<Counter> held) noexcept;
  ~ListedFolder();
  ListedFolder(const ListedFolder&) = delete;
  ListedFolder& operator=(const ListedFolder&) = delete;

  // The listing, for the walk's thread only.
  UniqueDir& Listing() noexcept { return listing_; }
  int Fd() const noexcept { return listing_.Fd(); }

 private:
  UniqueDir listing_;
  std::shared_ptr<Counter> held_;
};

}  // namespace kovra
