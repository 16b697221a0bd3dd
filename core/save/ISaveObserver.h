#pragma once

#include <string>

#include "core/common/IProgressSink.h"
#include "core/save/SaveProgress.h"

namespace kovra {

// What a caller of the save engine learns while the save runs. Report (the progress sink) is
// called from the pipeline's worker threads and the caller's thread at once and must be
// thread-safe and must not throw. OnSkipLine is called on the caller's thread, once the
// snapshot is committed, with the skip summary: a heading "Skipped (detected only):", then per
// reason a count line and the skipped paths, once for a whole-folder save and once per scanned
// folder scope. OnWarning is called on the caller's thread before the save starts, once per
// line the clean-up of an earlier, killed run has to tell (for example a damaged cache set aside).
class ISaveObserver : public IProgressSink<SaveProgress> {
 public:
  virtual void OnSkipLine(const std::string& line) = 0;
  virtual void OnWarning(const std::string& line) = 0;
};

}  // namespace kovra
