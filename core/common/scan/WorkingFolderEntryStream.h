#pragma once

#include "core/common/scan/WorkingFolderEntry.h"

namespace kovra {

// A scan in progress, pulled one entry at a time by one thread. Destroying it ends the walk and
// closes the open folder listing; the caller may stop at any point.
class WorkingFolderEntryStream {
 public:
  virtual ~WorkingFolderEntryStream() = default;
  // Fills `entry` with the next entry and returns true, or returns false at the end. Throws
  // OperationCanceledError when the stop token was set, or the walk's file-system error
  // (AccessDeniedError, IoError and its kinds); after a throw the stream must not be pulled again.
  virtual bool Next(WorkingFolderEntry& entry) = 0;
};

}  // namespace kovra
