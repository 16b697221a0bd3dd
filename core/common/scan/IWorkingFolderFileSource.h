#pragma once

#include <memory>
#include <stop_token>

#include "core/common/scan/ParallelWorkingFolderWalk.h"
#include "core/common/scan/WorkingFolderEntryStream.h"

namespace kovra {

// A scan of (part of) the working folder. A source holds no walk state: each call starts a fresh
// walk, and separate walks may run at once on different threads.
class IWorkingFolderFileSource {
 public:
  virtual ~IWorkingFolderFileSource() = default;
  // Starts a walk that touches nothing on disk until the first Next. `stop` is checked before
  // every folder and every listed entry. The stream keeps what it needs and may outlive the source.
  virtual std::unique_ptr<WorkingFolderEntryStream> EnumerateEntries(std::stop_token stop) const = 0;
  // The same scan as a walk several threads share, each listing whole folders, for a consumer
  // that needs no walk order; looks at the root at once. Null where this source only walks in
  // order, which is every source unless it says otherwise.
  virtual std::unique_ptr<ParallelWorkingFolderWalk> WalkInParallel() const { return nullptr; }
};

}  // namespace kovra
