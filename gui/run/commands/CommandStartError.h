#pragma once

#include "core/common/KovraErrors.h"

namespace kovra::gui {

// The operating system refused to start the child (no such file, not executable, the working
// folder is missing). The message is the system's own description of the refusal.
class CommandStartError : public KovraError {
 public:
  using KovraError::KovraError;
};

}  // namespace kovra::gui
